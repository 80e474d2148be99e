#include "core/json/json.h"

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

class NodeHandler final : public HandlerBase<NodeHandler> {
 public:
  using HandlerBase::HandlerBase;
  Node root;

  bool null() override { return put(Node{}, offset()); }
  bool boolean(bool v) override {
    Node n;
    n.kind = Kind::Bool;
    n.boolean = v;
    return put(std::move(n), offset());
  }
  bool number_integer(std::int64_t v) override {
    Node n;
    if (v == 0 && negative_zero()) {
      n.kind = Kind::Float;
      n.real = -0.0;
    } else {
      n.kind = Kind::Int;
      n.sint = v;
    }
    return put(std::move(n), number_end());
  }
  bool number_unsigned(std::uint64_t v) override {
    Node n;
    if (v == 0 && negative_zero()) {
      n.kind = Kind::Float;
      n.real = -0.0;
    } else {
      n.kind = Kind::Uint;
      n.uint = v;
    }
    return put(std::move(n), number_end());
  }
  bool number_float(double v, const std::string&) override {
    Node n;
    n.kind = Kind::Float;
    n.real = v;
    return put(std::move(n), number_end());
  }
  bool string(std::string& v) override {
    Node n;
    n.kind = Kind::String;
    n.text = std::move(v);
    return put(std::move(n), offset());
  }
  bool binary(Value::binary_t&) override { return fail("binary values are not JSON", offset()); }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(std::string& k) override {
    Node& top = *stack_.back();
    top.keys.push_back(std::move(k));
    top.key_ends.push_back(offset());
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }

 private:
  Node* slot(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    auto& items = stack_.back()->items;
    items.push_back(std::move(n));
    return &items.back();
  }
  bool put(Node&& n, std::uint32_t end) {
    n.begin = n.begin == kNoOffset ? end : n.begin;
    n.end = end;
    slot(std::move(n));
    finished(end);
    return true;
  }
  bool open(Kind kind) {
    if (!enter()) return false;
    Node n;
    n.kind = kind;
    n.begin = offset() - 1;
    stack_.push_back(slot(std::move(n)));
    return true;
  }
  bool close() {
    stack_.back()->end = offset();
    stack_.pop_back();
    leave();
    finished(offset());
    return true;
  }

  std::vector<Node*> stack_;
};

}  // namespace

Result<Value, ParseError> parse(std::string_view text) {
  ValueHandler handler(text);
  if (!handler.parse()) return err(handler.take_error());
  return std::move(handler.root);
}

Result<Node, ParseError> parse_tree(std::string_view text) {
  NodeHandler handler(text);
  if (!handler.parse()) return err(handler.take_error());
  return std::move(handler.root);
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

Node to_node(const Value& value) {
  Node n;
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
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
    case Value::value_t::binary:
      break;
    case Value::value_t::array:
      n.kind = Kind::Array;
      n.items.reserve(value.size());
      for (const auto& item : value) n.items.push_back(to_node(item));
      break;
    case Value::value_t::object:
      n.kind = Kind::Object;
      n.items.reserve(value.size());
      for (const auto& [k, v] : value.items()) {
        n.keys.push_back(k);
        n.items.push_back(to_node(v));
      }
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
    case Kind::String: return Value(node.text);
    case Kind::Array: {
      Value out = Value::array();
      for (const Node& item : node.items) out.push_back(to_value(item));
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      for (std::size_t i = 0; i < node.items.size(); ++i) members[node.keys[i]] = to_value(node.items[i]);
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
