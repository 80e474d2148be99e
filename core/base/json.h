// JSON values for everything that crosses the helper's edges: shell lines, bridge requests and
// replies, events and stored records. Outside text is parsed only through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace json {

// The dynamic value: objects keep one member per key, sorted by key in byte order.
using Value = nlohmann::json;
// A value whose object members keep the order they were added in (records written in their
// declared member order).
using Ordered = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted from outside text.
inline constexpr std::size_t kMaxDepth = 128;

// Why a text did not parse. `offset` is the byte count where the reader stopped.
struct ParseError {
  std::string message;
  std::size_t offset = 0;
};

// Parses one JSON text (surrounding JSON white space allowed) into a dynamic value.
// Refuses a byte-order mark, invalid UTF-8, nesting deeper than kMaxDepth, numbers that
// overflow a double and trailing characters. A later repeated key replaces the earlier value.
// Integers without fraction or exponent are u64 when they fit, i64 when negative and fit, else
// double; "-0" is the double -0.0.
Result<Value, ParseError> parse(std::string_view text);

// Compact text with sorted keys. Never throws: invalid UTF-8 in strings is replaced by U+FFFD,
// non-finite numbers are written as null.
std::string write(const Value& value);
// The same for a value that keeps its members in insertion order: a stored record. None when the
// text could not be made (memory ran out), so that no caller stores or reports a record it lost.
std::optional<std::string> write(const Ordered& value);

// The kinds of value a reader tells apart. Integers without fraction or exponent are Uint when
// they fit a u64, else Int when they fit an i64; every other number is Float.
enum class Kind : std::uint8_t { Null, Bool, Uint, Int, Float, String, Array, Object };

inline constexpr std::uint32_t kNoOffset = std::numeric_limits<std::uint32_t>::max();

namespace detail {

// One value of a parsed text as a Tree stores it. An array's elements and an object's members
// lie side by side in the tree's node list, so a container names them by a range.
struct Stored {
  struct Range {
    std::uint32_t first;
    std::uint32_t count;
  };
  union Payload {
    std::uint64_t uint;
    std::int64_t sint;
    double real;
    Range range;  // String: bytes in the tree's characters; Array, Object: children
  };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint32_t begin = kNoOffset;  // offset just before the value
  std::uint32_t end = kNoOffset;    // offset just after the value
  std::uint32_t key = kNoOffset;    // an object member's key in the tree's keys
  Payload payload{};
};

// An object member's key: its bytes in the tree's characters, and the offset just after it.
struct StoredKey {
  std::uint32_t first;
  std::uint32_t size;
  std::uint32_t end;
};

// A deque: growing it never moves nor copies what it holds, so a large text's nodes are never
// held twice.
struct TreeData {
  Stored root;
  std::deque<Stored> nodes;
  std::vector<StoredKey> keys;
  std::string chars;  // string values and keys, unescaped, one after another
};

}  // namespace detail

class Members;

// A look at one value for typed reading: a value of a parsed text (members in text order,
// repeated keys kept, byte offsets into the text) or of a dynamic value (members in ascending key
// order, offsets kNoOffset). It owns nothing and costs the same to make whatever it holds: it is
// valid while the Tree or Value it looks at lives, and reading never converts what it skips.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t uint = 0;
  std::int64_t sint = 0;
  double real = 0;
  std::string_view text;             // String
  std::uint32_t begin = kNoOffset;   // offset just before the value
  std::uint32_t end = kNoOffset;     // offset just after the value

  bool is_number() const { return kind == Kind::Uint || kind == Kind::Int || kind == Kind::Float; }

  // An array's elements or an object's members; 0 for any other value.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Element i of an array, i < size().
  Node item(std::size_t i) const;
  // An array of this array's elements from `first` on, with this array's offsets.
  Node tail(std::size_t first) const;
  // An object's members in order.
  Members members() const;

 private:
  friend Node to_node(const Value& value);
  friend class Tree;
  friend class Members;
  static Node stored(const detail::TreeData& tree, const detail::Stored& s);

  const detail::TreeData* tree_ = nullptr;  // containers of a parsed text
  const Value* value_ = nullptr;            // containers of a dynamic value
  std::size_t first_ = 0;                   // first child in the tree, or first array element
  std::size_t count_ = 0;
};

struct Member {
  std::string_view key;
  std::uint32_t key_end = kNoOffset;  // offset just after the key
  Node value;
};

// The members of an object, walked in order.
class Members {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Member;

    Member operator*() const;
    iterator& operator++() {
      if (tree_) ++index_;
      else ++at_;
      return *this;
    }
    bool operator==(const iterator& o) const { return tree_ ? index_ == o.index_ : at_ == o.at_; }

   private:
    friend class Members;
    friend struct Node;
    const detail::TreeData* tree_ = nullptr;
    std::size_t index_ = 0;
    Value::object_t::const_iterator at_{};
  };

  iterator begin() const { return begin_; }
  iterator end() const { return end_; }

 private:
  friend struct Node;
  iterator begin_;
  iterator end_;
};

// A parsed text's values with their positions. Moving a tree keeps the nodes taken from it valid.
class Tree {
 public:
  Node root() const { return Node::stored(*data_, data_->root); }

 private:
  friend Result<Tree, ParseError> parse_tree(std::string_view text);
  explicit Tree(std::unique_ptr<const detail::TreeData> data) : data_(std::move(data)) {}
  std::unique_ptr<const detail::TreeData> data_;
};

// Parses a text into a Tree, under the same rules as parse().
Result<Tree, ParseError> parse_tree(std::string_view text);
// A look at a dynamic value: members in ascending key order, no positions. The value must outlive
// the node, so a temporary is refused.
Node to_node(const Value& value);
Node to_node(const Value&& value) = delete;
// The dynamic value of a node (a later repeated key wins).
Value to_value(const Node& node);

// "line L column C" of a byte offset, counted as the reader does: lines from 1, the column is the
// number of bytes since the last line feed.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};
Position position(std::string_view text, std::size_t offset);

}  // namespace json
