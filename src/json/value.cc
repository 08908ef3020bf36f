#include <algorithm>
#include <charconv>
#include <new>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/value_internal.h"

namespace zerin::json {

static_assert(sizeof(Value) == 16, "Value is meant to stay two words");

namespace detail {

HeapText* newText(std::string_view text) {
  auto* t = static_cast<HeapText*>(::operator new(sizeof(HeapText) + text.size()));
  t->size = text.size();
  std::memcpy(t->data(), text.data(), text.size());
  return t;
}

}  // namespace detail

using detail::HeapText;
using Elements = std::vector<Value>;
using Members = std::vector<Member>;

void Value::setText(Kind kind, std::string_view text) {
  kind_ = kind;
  if (text.size() <= kInline) {
    small_ = static_cast<uint8_t>(text.size());
    std::memcpy(buf_, text.data(), text.size());
  } else {
    setPtr(detail::newText(text));
  }
}

// Containers are freed without recursion so that deeply nested values (up to kMaxDepth and
// beyond, when built by hand) cannot exhaust the stack.
void Value::release() noexcept {
  if (kind_ == Kind::kNumber || kind_ == Kind::kString) {
    ::operator delete(ptr());
    small_ = 0;
    return;
  }
  std::vector<std::pair<Kind, void*>> work;
  Kind kind = kind_;
  void* p = ptr();
  small_ = 0;
  kind_ = Kind::kNull;
  auto detach = [&work](Value& child) {
    if (child.small_ == kHeap && (child.kind_ == Kind::kArray || child.kind_ == Kind::kObject)) {
      work.emplace_back(child.kind_, child.ptr());
      child.small_ = 0;
      child.kind_ = Kind::kNull;
    }
  };
  for (;;) {
    if (kind == Kind::kArray) {
      auto* elems = static_cast<Elements*>(p);
      for (Value& v : *elems) detach(v);
      delete elems;
    } else {
      auto* members = static_cast<Members*>(p);
      for (Member& m : *members) detach(m.value);
      delete members;
    }
    if (work.empty()) break;
    std::tie(kind, p) = work.back();
    work.pop_back();
  }
}

void Value::copyFrom(const Value& other) {
  kind_ = other.kind_;
  small_ = other.small_;
  std::memcpy(buf_, other.buf_, sizeof buf_);
  if (other.small_ != kHeap) return;
  switch (other.kind_) {
    case Kind::kNumber:
    case Kind::kString:
      setPtr(detail::newText(static_cast<HeapText*>(other.ptr())->view()));
      break;
    case Kind::kArray:
      setPtr(new Elements(*static_cast<Elements*>(other.ptr())));
      break;
    case Kind::kObject:
      setPtr(new Members(*static_cast<Members*>(other.ptr())));
      break;
    default:
      break;
  }
}

Value::Value(const Value& other) { copyFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value; take it out before letting go of ours.
    Value taken(static_cast<Value&&>(other));
    if (small_ == kHeap) release();
    kind_ = taken.kind_;
    small_ = taken.small_;
    std::memcpy(buf_, taken.buf_, sizeof buf_);
    taken.kind_ = Kind::kNull;
    taken.small_ = 0;
  }
  return *this;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.buf_[0] = b ? 1 : 0;
  return v;
}

Value Value::number(std::string_view text) {
  Value v;
  v.setText(Kind::kNumber, text);
  return v;
}

Value Value::integer(int64_t n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string_view(buf, res.ptr - buf));
}

Value Value::string(std::string_view utf8) {
  Value v;
  v.setText(Kind::kString, utf8);
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::kArray;
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::kObject;
  return v;
}

bool Value::boolValue() const { return kind_ == Kind::kBool && buf_[0] != 0; }

std::string_view Value::numberText() const {
  if (kind_ != Kind::kNumber) return {};
  if (small_ == kHeap) return static_cast<HeapText*>(ptr())->view();
  return std::string_view(buf_, small_);
}

std::string_view Value::stringValue() const {
  if (kind_ != Kind::kString) return {};
  if (small_ == kHeap) return static_cast<HeapText*>(ptr())->view();
  return std::string_view(buf_, small_);
}

std::span<const Value> Value::elements() const {
  if (kind_ != Kind::kArray || small_ != kHeap) return {};
  return *static_cast<const Elements*>(ptr());
}

std::span<Value> Value::elements() {
  if (kind_ != Kind::kArray || small_ != kHeap) return {};
  return *static_cast<Elements*>(ptr());
}

void Value::push(Value v) {
  if (kind_ != Kind::kArray) *this = array();
  if (small_ != kHeap) setPtr(new Elements());
  static_cast<Elements*>(ptr())->push_back(std::move(v));
}

std::span<const Member> Value::members() const {
  if (kind_ != Kind::kObject || small_ != kHeap) return {};
  return *static_cast<const Members*>(ptr());
}

namespace {

struct NameLess {
  bool operator()(const Member& m, std::string_view name) const { return m.name < name; }
};

}  // namespace

const Value* Value::find(std::string_view name) const {
  auto ms = members();
  auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
  if (it == ms.end() || it->name != name) return nullptr;
  return &it->value;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(name));
}

void Value::set(std::string_view name, Value v) {
  if (kind_ != Kind::kObject) *this = object();
  if (small_ != kHeap) setPtr(new Members());
  auto& ms = *static_cast<Members*>(ptr());
  auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
  if (it != ms.end() && it->name == name) {
    it->value = std::move(v);
  } else {
    ms.insert(it, Member{std::string(name), std::move(v)});
  }
}

bool Value::erase(std::string_view name) {
  if (kind_ != Kind::kObject || small_ != kHeap) return false;
  auto& ms = *static_cast<Members*>(ptr());
  auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
  if (it == ms.end() || it->name != name) return false;
  ms.erase(it);
  return true;
}

size_t Value::size() const {
  if (kind_ == Kind::kArray) return elements().size();
  if (kind_ == Kind::kObject) return members().size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.boolValue() == b.boolValue();
    case Kind::kNumber:
      return a.numberText() == b.numberText();
    case Kind::kString:
      return a.stringValue() == b.stringValue();
    case Kind::kArray:
      return std::ranges::equal(a.elements(), b.elements());
    case Kind::kObject:
      return std::ranges::equal(a.members(), b.members(), [](const Member& x, const Member& y) {
        return x.name == y.name && x.value == y.value;
      });
  }
  return false;
}

// --- ValueBuilder: the reader's way in -------------------------------------------------------

Value ValueBuilder::text(Kind kind, std::string_view text) {
  Value v;
  v.setText(kind, text);
  return v;
}

Value ValueBuilder::arrayOf(Value* first, size_t n) {
  Value v = Value::array();
  if (n == 0) return v;
  auto* elems = new Elements(std::make_move_iterator(first), std::make_move_iterator(first + n));
  v.setPtr(elems);
  return v;
}

Value ValueBuilder::objectOf(Member* first, size_t n) {
  Value v = Value::object();
  if (n == 0) return v;
  auto* ms = new Members(std::make_move_iterator(first), std::make_move_iterator(first + n));
  v.setPtr(ms);
  bool sorted = true;
  for (size_t i = 1; i < ms->size() && sorted; ++i) sorted = (*ms)[i - 1].name < (*ms)[i].name;
  if (sorted) return v;
  std::stable_sort(ms->begin(), ms->end(),
                   [](const Member& x, const Member& y) { return x.name < y.name; });
  // Of equal names keep the last one read.
  size_t out = 0;
  for (size_t i = 0; i < ms->size(); ++i) {
    if (i + 1 < ms->size() && (*ms)[i + 1].name == (*ms)[i].name) continue;
    if (out != i) (*ms)[out] = std::move((*ms)[i]);
    ++out;
  }
  ms->erase(ms->begin() + static_cast<std::ptrdiff_t>(out), ms->end());
  return v;
}

}  // namespace zerin::json
