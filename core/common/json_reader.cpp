/*
 * Builds an ordered JSON document from the parser's events. The parser reports each value, key and
 * bracket to a Builder, which writes into the caller's root and keeps a stack of the open
 * containers. A key either stores its name or marks the member as dropped, and the value that
 * follows uses that up. A callback returns false only to stop the parse.
 */
#include "common/json_reader.h"

#include <string>
#include <utility>
#include <vector>

namespace common {
namespace {

class Builder {
 public:
  Builder(Json& root, KeepMember keep) : root_(root), keep_(keep) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(Json::number_integer_t v) { return Put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(v); }
  bool string(Json::string_t& v) { return Put(std::move(v)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& k) {
    // Names inside a dropped value are not shown to keep_, and key_ stays as it was.
    if (skipping_ > 0) return true;
    if (keep_ != nullptr && !keep_(k)) {
      skip_next_ = true;
      return true;
    }
    // Erasing first makes the later insert append at the end: {"a":1,"b":2,"a":3} ends with the
    // members b, a.
    stack_.back()->erase(k);
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a value where the parser stands; null while a dropped member's value is skipped.
  Json* Place(Json v) {
    if (skipping_ > 0) return nullptr;
    if (skip_next_) {
      skip_next_ = false;
      return nullptr;
    }
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool Put(Json v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json v) {
    // Must be read before Place, which clears skip_next_. Read afterwards, a dropped container
    // would count as kept and a null pointer would go on the stack.
    const bool skip = skipping_ > 0 || skip_next_;
    Json* placed = Place(std::move(v));
    if (skip) {
      // Counts the nesting so that Close can tell dropped brackets from kept ones: for a dropped
      // {"x":[1]} the depth goes 1, 2, 1, 0, and then keeping resumes.
      ++skipping_;
    } else {
      stack_.push_back(placed);
    }
    return true;
  }
  bool Close() {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      stack_.pop_back();
    }
    return true;
  }

  Json& root_;
  KeepMember keep_;
  std::vector<Json*> stack_;  // the open containers; their parents never change while they are
  std::string key_;
  bool skip_next_ = false;    // the next value belongs to a dropped member
  std::size_t skipping_ = 0;  // depth inside a dropped member's value
  std::string error_;
};

}  // namespace

dvrl::Result<Json> ReadJson(std::string_view text, KeepMember keep) {
  Json doc;
  Builder builder(doc, keep);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    return dvrl::Err(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return doc;
}

}  // namespace common
