/*
 * Turns a JSON interface text into lookup tables of methods, events and errors, then uses them to
 * encode calls, decode results and find a method by its selector. JSON parses the text with
 * unneeded members dropped, reads each entry through the Read helpers, builds its types and
 * signature, and files it under a unique key. The first failure ends the reading, so a caller gets
 * a whole ABI or an error. Pack, Unpack and MethodById then only read the tables, and MethodById
 * also depends on the separate list of keys in declaration order.
 */
#include "accounts/abi/abi.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "common/json_reader.h"
#include "crypto/keccak.h"

namespace accounts::abi {
namespace {

// The same JSON type and reader as the rest of the core, so that the module carries one.
using json = common::Json;

// For example, a "name" holding the number 5 gives "json: cannot unmarshal number into field name
// of type string".
dvrl::Error WrongKind(const json& v, std::string_view key, std::string_view want) {
  return dvrl::Err("json: cannot unmarshal " + std::string(v.type_name()) + " into field " +
                   std::string(key) + " of type " + std::string(want));
}

// The object is static because ReadObjects hands out its address and JSON binds a reference to it;
// both outlive this call.
const json& EmptyObject() {
  static const json empty = json::object();
  return empty;
}

// A missing or null member leaves the default, as the interface format allows.
dvrl::Result<void> ReadString(const json& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return WrongKind(*it, key, "string");
  out = it->get<std::string>();
  return {};
}

// Nothing is coerced: 0, 1 or "true" in quotes is an error.
dvrl::Result<void> ReadBool(const json& obj, std::string_view key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return WrongKind(*it, key, "bool");
  out = it->get<bool>();
  return {};
}

// The objects of an array member; null elements read as empty objects.
dvrl::Result<std::vector<const json*>> ReadObjects(const json& obj, std::string_view key) {
  // These pointers lead into obj's own tree, so the parsed document must outlive them.
  std::vector<const json*> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return WrongKind(*it, key, "array");
  for (const json& e : *it) {
    if (e.is_null()) {
      out.push_back(&EmptyObject());
    } else if (!e.is_object()) {
      return WrongKind(e, key, "object");
    } else {
      out.push_back(&e);
    }
  }
  return out;
}

// A top-level argument has depth 0 and each level of components adds one. The check runs before
// anything is read, so a deeply nested text is refused at kMaxTypeDepth + 1 and cannot drive the
// recursion further.
dvrl::Result<ArgumentMarshaling> ReadMarshaling(const json& obj, int depth) {
  if (depth > kMaxTypeDepth) return dvrl::Err("invalid arg type in abi");
  ArgumentMarshaling m;
  if (auto r = ReadString(obj, "name", m.name); !r) return dvrl::Err(r.error());
  if (auto r = ReadString(obj, "type", m.type); !r) return dvrl::Err(r.error());
  if (auto r = ReadBool(obj, "indexed", m.indexed); !r) return dvrl::Err(r.error());
  auto comps = ReadObjects(obj, "components");
  if (!comps) return dvrl::Err(comps.error());
  for (const json* c : comps.value()) {
    auto sub = ReadMarshaling(*c, depth + 1);
    if (!sub) return dvrl::Err(sub.error());
    m.components.push_back(std::move(sub).value());
  }
  return m;
}

// Works in two steps, first the raw texts, then NewType, which may refuse a type. A missing or
// null member yields an empty list. Errors within an element get the "argument json err" prefix; a
// wrong kind of array or element does not.
dvrl::Result<Arguments> ReadArguments(const json& obj, std::string_view key) {
  auto objs = ReadObjects(obj, key);
  if (!objs) return dvrl::Err(objs.error());
  Arguments args;
  for (const json* o : objs.value()) {
    auto m = ReadMarshaling(*o, 0);
    if (!m) return dvrl::Err("argument json err: " + m.error());
    auto t = NewType(m.value().type, m.value().components);
    if (!t) return dvrl::Err("argument json err: " + t.error());
    args.list.push_back(Argument{m.value().name, std::move(t).value(), m.value().indexed});
  }
  return args;
}

// This text is what gets hashed, so it carries no spaces or argument names; any change to its form
// would change the selectors. Without inputs it is the name followed by "()".
std::string Signature(std::string_view name, const Arguments& inputs) {
  std::string sig(name);
  sig += "(";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) sig += ",";
    sig += inputs.list[i].Type.String();
  }
  return sig + ")";
}

// For display only: unlike Signature it adds spaces and the argument names, as in "address to,
// uint256 amount".
std::string ArgumentList(const Arguments& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += args.list[i].Type.String();
    if (!args.list[i].Name.empty()) out += " " + args.list[i].Name;
  }
  return out;
}

// Reads m.Type, so the type must be set before the call. The mutability brings its own trailing
// space, giving "function f() view returns(bool)", or "function f() returns(bool)" when it is
// empty or nonpayable.
std::string DisplayOf(const Method& m) {
  std::string state;
  if (!m.StateMutability.empty() && m.StateMutability != "nonpayable") {
    state = m.StateMutability + " ";
  }
  switch (m.Type) {
    case FunctionType::kConstructor:
      return "constructor(" + ArgumentList(m.Inputs) + ") " + state;
    case FunctionType::kFallback:
      return "fallback() " + state;
    case FunctionType::kReceive:
      return "receive() " + state;
    case FunctionType::kFunction:
      break;
  }
  return "function " + m.RawName + "(" + ArgumentList(m.Inputs) + ") " + state + "returns(" +
         ArgumentList(m.Outputs) + ")";
}

// The first free key among name, name0, name1, ... Keys are never removed, so each name's
// search resumes where it last stopped (next): from 0 every time, a text of many nameless
// entries cost a quadratic number of probes.
template <class Map>
std::string FreeKey(const Map& map, const std::string& name,
                    std::map<std::string, std::size_t>& next) {
  if (!map.contains(name)) return name;
  // next[name] starts at 0 and i refers to the stored counter. Three functions named f get f, f0
  // and f1; if the text itself declares f0 first, the probe steps over it. The caller must insert
  // the key before asking again.
  for (std::size_t& i = next[name];; ++i) {
    std::string key = name + std::to_string(i);
    if (!map.contains(key)) {
      ++i;  // the caller takes this key
      return key;
    }
  }
}

// The only member names the reader looks at. Others are dropped while parsing, so that no
// object grows large: the member lookup of an ordered object is linear.
bool IsInterfaceKey(std::string_view key) {
  // A member newly read by the code below must be added here too, or it will look absent.
  static constexpr std::string_view kKeys[] = {
      "type", "name", "inputs", "outputs", "indexed", "components", "anonymous", "stateMutability"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

}  // namespace

Selector ComputeSelector(std::string_view sig) {
  crypto::Digest256 d = crypto::Keccak256(common::AsBytes(sig));
  return {d[0], d[1], d[2], d[3]};
}

dvrl::Result<ABI> JSON(std::string_view text, std::size_t max_named) {
  return JSON(
      text, [](std::string_view sig) -> dvrl::Result<Selector> { return ComputeSelector(sig); },
      max_named);
}

dvrl::Result<ABI> JSON(std::string_view text, const SelectorSource& selectors,
                       std::size_t max_named) {
  // parsed owns the tree that doc, obj and the readers' pointers refer to, so it has to live until
  // the loop ends.
  auto parsed = common::ReadJson(text, IsInterfaceKey);
  if (!parsed) return dvrl::Err(parsed.error());
  const json& doc = parsed.value();
  if (!doc.is_array()) return WrongKind(doc, "(interface)", "array");

  ABI abi;
  // One set of counters per table: a function and an event of the same name both keep it without a
  // suffix.
  std::map<std::string, std::size_t> next_method, next_event, next_error;
  std::size_t named = 0;
  for (const json& entry : doc) {
    if (!entry.is_null() && !entry.is_object()) return WrongKind(entry, "(interface)", "object");
    // A null entry has an empty type and so ends in the unrecognized-type error below.
    const json& obj = entry.is_null() ? EmptyObject() : entry;
    std::string type, name, mutability;
    bool anonymous = false;
    if (auto r = ReadString(obj, "type", type); !r) return dvrl::Err(r.error());
    if (auto r = ReadString(obj, "name", name); !r) return dvrl::Err(r.error());
    if (auto r = ReadString(obj, "stateMutability", mutability); !r) return dvrl::Err(r.error());
    if (auto r = ReadBool(obj, "anonymous", anonymous); !r) return dvrl::Err(r.error());
    // Inputs and outputs are read before the type is looked at, so a malformed list fails the text
    // even where it would not be kept, such as an event's outputs.
    auto inputs = ReadArguments(obj, "inputs");
    if (!inputs) return dvrl::Err(inputs.error());
    auto outputs = ReadArguments(obj, "outputs");
    if (!outputs) return dvrl::Err(outputs.error());

    // The count rises only for these three types, since && skips the increment otherwise. A
    // max_named of 2 admits two and refuses the third before its selector is computed.
    if ((type == "function" || type == "event" || type == "error") && ++named > max_named) {
      return dvrl::Err("abi: more than " + std::to_string(max_named) +
                       " functions, events and errors");
    }
    Method m;
    m.RawName = name;
    m.StateMutability = mutability;
    m.Inputs = std::move(inputs).value();
    m.Outputs = std::move(outputs).value();
    // Built from the name as written, not the unique key: an overload stored as f0 still hashes as
    // "f(...)".
    m.Sig = Signature(name, m.Inputs);

    if (type == "function") {
      m.Name = FreeKey(abi.Methods, name, next_method);
      auto id = selectors(m.Sig);
      if (!id) return dvrl::Err(id.error());
      m.ID = id.value();
      m.Display = DisplayOf(m);
      // The key is copied before m is moved from. MethodById looks up each key in this list with
      // at, so the list and Methods must grow together.
      abi.order.push_back(m.Name);
      abi.Methods.emplace(m.Name, std::move(m));
    } else if (type == "constructor") {
      m.Type = FunctionType::kConstructor;
      m.Display = DisplayOf(m);
      // A later constructor replaces an earlier one, whereas a second fallback or receive is
      // refused.
      abi.Constructor = std::move(m);
    } else if (type == "fallback") {
      if (abi.Fallback) return dvrl::Err("only single fallback is allowed");
      m.Type = FunctionType::kFallback;
      m.Display = DisplayOf(m);
      abi.Fallback = std::move(m);
    } else if (type == "receive") {
      if (abi.Receive) return dvrl::Err("only single receive is allowed");
      // An absent stateMutability is empty here and is refused as well.
      if (mutability != "payable") {
        return dvrl::Err("the statemutability of receive can only be payable");
      }
      m.Type = FunctionType::kReceive;
      m.Display = DisplayOf(m);
      abi.Receive = std::move(m);
    } else if (type == "event") {
      // Events and errors keep their signature but no selector, so the selector source is not
      // called for them.
      std::string key = FreeKey(abi.Events, name, next_event);
      abi.Events.emplace(key, Event{key, name, anonymous, std::move(m.Inputs), m.Sig});
    } else if (type == "error") {
      std::string key = FreeKey(abi.Errors, name, next_error);
      abi.Errors.emplace(key, Error{key, std::move(m.Inputs), m.Sig});
    } else {
      return dvrl::Err("abi: could not recognize type " + type + " of field " + name);
    }
  }
  return abi;
}

dvrl::Result<std::vector<std::uint8_t>> ABI::Pack(std::string_view name,
                                                  const std::vector<Value>& values) const {
  // Without a constructor in the text this is a default Method with no inputs.
  if (name.empty()) return Constructor.Inputs.Pack(values);
  auto it = Methods.find(std::string(name));
  if (it == Methods.end()) return dvrl::Err("method '" + std::string(name) + "' not found");
  auto args = it->second.Inputs.Pack(values);
  if (!args) return args;
  // The selector goes in front of the packed arguments: one 64-byte word of arguments makes 68
  // bytes of call data. Overloads are reached by their unique key, such as f0.
  std::vector<std::uint8_t> out(it->second.ID.begin(), it->second.ID.end());
  out.insert(out.end(), args.value().begin(), args.value().end());
  return out;
}

dvrl::Result<std::vector<Value>> ABI::Unpack(std::string_view name,
                                             std::span<const std::uint8_t> data) const {
  const std::string key(name);
  // Methods come first, so an event sharing a method's key is not reached.
  if (auto m = Methods.find(key); m != Methods.end()) return m->second.Outputs.Unpack(data);
  if (auto e = Events.find(key); e != Events.end()) {
    // Indexed inputs travel in the log's topics, not its data, so the values returned line up with
    // the remaining inputs only.
    Arguments plain;
    for (const Argument& a : e->second.Inputs.list) {
      if (!a.Indexed) plain.list.push_back(a);
    }
    return plain.Unpack(data);
  }
  return dvrl::Err("abi: could not locate named method or event: " + key);
}

dvrl::Result<const Method*> ABI::MethodById(std::span<const std::uint8_t> data) const {
  // The comparison and the error text below both read four bytes without further checks.
  if (data.size() < 4) {
    return dvrl::Err("data too short (" + std::to_string(data.size()) +
                     " bytes) for abi method lookup");
  }
  // Walking the map instead would go by sorted key and could pick another method when selectors
  // collide. The returned pointer leads into this ABI and is valid only while its Methods entry
  // exists.
  for (const std::string& key : order) {
    const Method& m = Methods.at(key);
    if (std::equal(m.ID.begin(), m.ID.end(), data.begin())) return &m;
  }
  char id[16];
  std::snprintf(id, sizeof id, "0x%02x%02x%02x%02x", data[0], data[1], data[2], data[3]);
  return dvrl::Err(std::string("no method with id: ") + id);
}

}  // namespace accounts::abi
