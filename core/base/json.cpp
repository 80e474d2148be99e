#include "core/base/json.h"

#include <algorithm>
#include <iterator>

namespace json {

namespace {

// Forward iterator over the text that records how many bytes the parser has consumed, so the
// SAX handler can tell where each token ends.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** consumed = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    *consumed = ++at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return at == o.at; }
  bool operator!=(const CountingIterator& o) const { return at != o.at; }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The library's text without its own marks: "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ..." gives "syntax error ...". Every kind of error has the
// bracketed code; parse errors also have the place, which the caller reports its own way.
std::string plain_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    std::size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// The library's id of a number that does not fit a double.
constexpr int kNumberOverflow = 406;

// The shared part of both handlers: positions, depth, the end of the top-level value, errors.
template <class Derived>
class HandlerBase : public nlohmann::json_sax<Value> {
 public:
  explicit HandlerBase(std::string_view text) : text_(text), consumed_(text.data()) {}

  bool parse() {
    CountingIterator first{text_.data(), &consumed_};
    CountingIterator last{text_.data() + text_.size(), &consumed_};
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
      return fail("expected value", 1);
    if (text_.size() > kNoOffset - 1) return fail("text too long", 0);
    try {
      if (!Value::sax_parse(first, last, static_cast<Derived*>(this))) return false;
      // The parser stops at a NUL byte as if the text ended there: anything after the value counts.
      std::size_t at = value_end_;
      while (at < text_.size() && is_json_space(text_[at])) ++at;
      if (at < text_.size()) return fail("trailing characters", at + 1);
      return true;
    } catch (const std::exception& e) {
      return fail(plain_message(e.what()), offset());
    }
  }

  ParseError take_error() { return std::move(error_); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    if (complete_) {
      std::size_t at = value_end_;
      while (at < text_.size() && is_json_space(text_[at])) ++at;
      return fail("trailing characters", at + 1);
    }
    if (e.id == kNumberOverflow) return fail("number out of range", position);
    if (position >= text_.size() && error_.message.empty())
      return fail("EOF while parsing a value", text_.size());
    return fail(plain_message(e.what()), position);
  }

 protected:
  std::uint32_t offset() const { return static_cast<std::uint32_t>(consumed_ - text_.data()); }
  // The parser reads one character past a number before it reports it, except at the end of the
  // text. A digit read past can only follow a zero ("0" or "-0" then "1"), which is not the end
  // of the text.
  std::uint32_t number_end() const {
    std::uint32_t c = offset();
    if (c == 0 || !is_digit(text_[c - 1])) return c - 1;
    if (c >= 2 && text_[c - 2] == '0' && !continues_number(c - 2)) return c - 1;
    return c;
  }
  // Whether the character at `at` continues a number (the zeros of "10", "1.0", "1e-0") rather
  // than starting one.
  bool continues_number(std::uint32_t at) const {
    if (at == 0) return false;
    const char before = text_[at - 1];
    if (is_digit(before) || before == '.' || before == 'e' || before == 'E' || before == '+') return true;
    return before == '-' && at > 1 && (text_[at - 2] == 'e' || text_[at - 2] == 'E');
  }
  bool negative_zero() const {
    std::uint32_t end = number_end();
    return end >= 2 && text_[end - 2] == '-';
  }
  bool enter() {
    if (depth_ >= kMaxDepth) return fail("recursion limit exceeded", offset());
    ++depth_;
    return true;
  }
  void leave() { --depth_; }
  // Called after each value at the level of the container it sits in.
  void finished(std::uint32_t end) {
    if (depth_ == 0) {
      complete_ = true;
      value_end_ = end;
    }
  }
  bool fail(std::string message, std::size_t at) {
    if (error_.message.empty()) error_ = ParseError{std::move(message), at};
    return false;
  }

  std::string_view text_;
  const char* consumed_;

 private:
  std::size_t depth_ = 0;
  bool complete_ = false;
  std::uint32_t value_end_ = 0;
  ParseError error_;
};

class ValueHandler final : public HandlerBase<ValueHandler> {
 public:
  using HandlerBase::HandlerBase;
  Value root;

  bool null() override { return put(Value(nullptr), offset()); }
  bool boolean(bool v) override { return put(Value(v), offset()); }
  bool number_integer(std::int64_t v) override {
    if (v == 0 && negative_zero()) return put(Value(-0.0), number_end());
    return put(Value(v), number_end());
  }
  bool number_unsigned(std::uint64_t v) override {
    if (v == 0 && negative_zero()) return put(Value(-0.0), number_end());
    return put(Value(v), number_end());
  }
  bool number_float(double v, const std::string&) override { return put(Value(v), number_end()); }
  bool string(std::string& v) override { return put(Value(std::move(v)), offset()); }
  bool binary(Value::binary_t&) override { return fail("binary values are not JSON", offset()); }
  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(std::string& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }

 private:
  Value* slot(Value&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Value::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    auto& members = top.get_ref<Value::object_t&>();
    Value& member = members[key_];
    member = std::move(v);
    return &member;
  }
  bool put(Value&& v, std::uint32_t end) {
    slot(std::move(v));
    finished(end);
    return true;
  }
  bool open(Value&& container) {
    if (!enter()) return false;
    stack_.push_back(slot(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    leave();
    finished(offset());
    return true;
  }

  std::vector<Value*> stack_;
  std::string key_;
};

// Builds a Tree. The children of the containers still open wait in `pending_`, each container's
// after its own node; when a container closes, its children move to the tree's node list side by
// side, so every node is stored once and moved at most once.
class NodeHandler final : public HandlerBase<NodeHandler> {
 public:
  using HandlerBase::HandlerBase;

  // The tree, once the text parsed.
  std::unique_ptr<const detail::TreeData> take_tree() {
    tree_->root = pending_.front();
    pending_ = {};
    return std::move(tree_);
  }

  bool null() override { return put(detail::Stored{}, offset()); }
  bool boolean(bool v) override {
    detail::Stored n;
    n.kind = Kind::Bool;
    n.boolean = v;
    return put(n, offset());
  }
  bool number_integer(std::int64_t v) override {
    detail::Stored n;
    if (v == 0 && negative_zero()) {
      n.kind = Kind::Float;
      n.payload.real = -0.0;
    } else {
      n.kind = Kind::Int;
      n.payload.sint = v;
    }
    return put(n, number_end());
  }
  bool number_unsigned(std::uint64_t v) override {
    detail::Stored n;
    if (v == 0 && negative_zero()) {
      n.kind = Kind::Float;
      n.payload.real = -0.0;
    } else {
      n.kind = Kind::Uint;
      n.payload.uint = v;
    }
    return put(n, number_end());
  }
  bool number_float(double v, const std::string&) override {
    detail::Stored n;
    n.kind = Kind::Float;
    n.payload.real = v;
    return put(n, number_end());
  }
  bool string(std::string& v) override {
    detail::Stored n;
    n.kind = Kind::String;
    n.payload.range = {keep(v), static_cast<std::uint32_t>(v.size())};
    return put(n, offset());
  }
  bool binary(Value::binary_t&) override { return fail("binary values are not JSON", offset()); }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(std::string& k) override {
    key_ = static_cast<std::uint32_t>(tree_->keys.size());
    tree_->keys.push_back({keep(k), static_cast<std::uint32_t>(k.size()), offset()});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }

 private:
  // An open container: where its node waits, and where its children start.
  struct Open {
    std::size_t node;
    std::size_t children;
  };

  // Offsets and sizes fit 32 bits: the text is shorter than kNoOffset, and the tree's
  // characters and nodes are never more than the text's bytes.
  std::uint32_t keep(const std::string& bytes) {
    const auto at = static_cast<std::uint32_t>(tree_->chars.size());
    tree_->chars += bytes;
    return at;
  }
  void place(detail::Stored n) {
    if (!open_.empty() && pending_[open_.back().node].kind == Kind::Object) n.key = key_;
    pending_.push_back(n);
  }
  // A scalar is known by where it ends.
  bool put(detail::Stored n, std::uint32_t end) {
    n.begin = end;
    n.end = end;
    place(n);
    finished(end);
    return true;
  }
  bool open(Kind kind) {
    if (!enter()) return false;
    detail::Stored n;
    n.kind = kind;
    n.begin = offset() - 1;
    place(n);
    open_.push_back({pending_.size() - 1, pending_.size()});
    return true;
  }
  bool close() {
    const Open o = open_.back();
    open_.pop_back();
    auto& nodes = tree_->nodes;
    detail::Stored& n = pending_[o.node];
    n.end = offset();
    n.payload.range = {static_cast<std::uint32_t>(nodes.size()),
                       static_cast<std::uint32_t>(pending_.size() - o.children)};
    nodes.insert(nodes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(o.children), pending_.end());
    pending_.resize(o.children);
    leave();
    finished(offset());
    return true;
  }

  std::unique_ptr<detail::TreeData> tree_ = std::make_unique<detail::TreeData>();
  std::vector<detail::Stored> pending_;
  std::vector<Open> open_;
  std::uint32_t key_ = kNoOffset;
};

}  // namespace

Result<Value, ParseError> parse(std::string_view text) {
  ValueHandler handler(text);
  if (!handler.parse()) return err(handler.take_error());
  return std::move(handler.root);
}

Result<Tree, ParseError> parse_tree(std::string_view text) {
  NodeHandler handler(text);
  if (!handler.parse()) return err(handler.take_error());
  return Tree(handler.take_tree());
}

std::string write(const Value& value) {
  try {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
  } catch (...) {
    return "null";
  }
}

std::optional<std::string> write(const Ordered& value) {
  try {
    return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

Node Node::stored(const detail::TreeData& tree, const detail::Stored& s) {
  Node n;
  n.kind = s.kind;
  n.begin = s.begin;
  n.end = s.end;
  switch (s.kind) {
    case Kind::Null: break;
    case Kind::Bool: n.boolean = s.boolean; break;
    case Kind::Uint: n.uint = s.payload.uint; break;
    case Kind::Int: n.sint = s.payload.sint; break;
    case Kind::Float: n.real = s.payload.real; break;
    case Kind::String: n.text = std::string_view(tree.chars).substr(s.payload.range.first, s.payload.range.count); break;
    case Kind::Array:
    case Kind::Object:
      n.tree_ = &tree;
      n.first_ = s.payload.range.first;
      n.count_ = s.payload.range.count;
      break;
  }
  return n;
}

Node Node::item(std::size_t i) const {
  if (kind != Kind::Array || i >= count_) return Node{};
  if (tree_) return stored(*tree_, tree_->nodes[first_ + i]);
  return to_node(value_->get_ref<const Value::array_t&>()[first_ + i]);
}

Node Node::tail(std::size_t first) const {
  Node rest = *this;
  if (kind != Kind::Array) return rest;
  first = std::min(first, count_);
  rest.first_ += first;
  rest.count_ -= first;
  return rest;
}

Members Node::members() const {
  Members members;
  if (kind != Kind::Object) return members;
  if (tree_) {
    members.begin_.tree_ = members.end_.tree_ = tree_;
    members.begin_.index_ = first_;
    members.end_.index_ = first_ + count_;
  } else {
    const auto& object = value_->get_ref<const Value::object_t&>();
    members.begin_.at_ = object.begin();
    members.end_.at_ = object.end();
  }
  return members;
}

Member Members::iterator::operator*() const {
  if (!tree_) return {at_->first, kNoOffset, to_node(at_->second)};
  const detail::Stored& value = tree_->nodes[index_];
  const detail::StoredKey& key = tree_->keys[value.key];
  return {std::string_view(tree_->chars).substr(key.first, key.size), key.end, Node::stored(*tree_, value)};
}

Node to_node(const Value& value) {
  Node n;
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary:
      break;
    case Value::value_t::boolean:
      n.kind = Kind::Bool;
      n.boolean = value.get<bool>();
      break;
    case Value::value_t::number_unsigned:
      n.kind = Kind::Uint;
      n.uint = value.get<std::uint64_t>();
      break;
    case Value::value_t::number_integer:
      n.kind = Kind::Int;
      n.sint = value.get<std::int64_t>();
      if (n.sint >= 0) {
        n.kind = Kind::Uint;
        n.uint = static_cast<std::uint64_t>(n.sint);
      }
      break;
    case Value::value_t::number_float:
      n.kind = Kind::Float;
      n.real = value.get<double>();
      break;
    case Value::value_t::string:
      n.kind = Kind::String;
      n.text = value.get_ref<const std::string&>();
      break;
    case Value::value_t::array:
    case Value::value_t::object:
      n.kind = value.is_array() ? Kind::Array : Kind::Object;
      n.value_ = &value;
      n.count_ = value.size();
      break;
  }
  return n;
}

Value to_value(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return Value(nullptr);
    case Kind::Bool: return Value(node.boolean);
    case Kind::Uint: return Value(node.uint);
    case Kind::Int: return Value(node.sint);
    case Kind::Float: return Value(node.real);
    case Kind::String: return Value(std::string(node.text));
    case Kind::Array: {
      Value out = Value::array();
      auto& items = out.get_ref<Value::array_t&>();
      items.reserve(node.size());
      for (std::size_t i = 0; i < node.size(); ++i) items.push_back(to_value(node.item(i)));
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      for (const Member& m : node.members()) members[std::string(m.key)] = to_value(m.value);
      return out;
    }
  }
  return Value(nullptr);
}

Position position(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = offset - line_start;
  return p;
}

}  // namespace json
