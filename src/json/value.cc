/*
 * Implements the JSON value: a 16-byte Value holds a kind, a size byte and an inline buffer that
 * either stores short text directly or holds a pointer. Longer number and string texts live in a
 * HeapText allocation, and arrays and objects live in a Block, which is a size and capacity header
 * followed by the items in one allocation. Object members are kept sorted by name, which lets
 * find, set and erase use binary search and lets equality compare members position by position.
 * Release, copy and equality walk nested containers with an explicit work vector instead of
 * recursion. ValueBuilder hands whole arrays and objects to the reader at once, sorting object
 * members and dropping duplicate names.
 */
#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/value_internal.h"

namespace zerin::json {

static_assert(sizeof(Value) == 16, "Value is meant to stay two words");
static_assert(sizeof(Member) == 32, "a member is meant to stay two values");

namespace detail {

HeapText* newText(std::string_view text) {
  // One allocation holds the length header followed by exactly text.size() bytes; no terminator is
  // added, so the text is only ever read through view().
  auto* t = static_cast<HeapText*>(::operator new(sizeof(HeapText) + text.size()));
  t->size = text.size();
  std::memcpy(t->data(), text.data(), text.size());
  return t;
}

}  // namespace detail

using detail::HeapText;
namespace {

// The elements or members of a container in one allocation: a header, then the items. A parsed
// container is allocated at its exact size; push and set grow it geometrically.
template <typename T>
struct Block {
  size_t size;
  size_t cap;
  T* begin() { return reinterpret_cast<T*>(this + 1); }
  T* end() { return begin() + size; }
  std::span<T> items() { return {begin(), size}; }

  static Block* make(size_t cap) {
    // Only raw storage is allocated: no item is constructed and size starts at 0, so the caller
    // must construct each item and then raise size to match.
    auto* b = static_cast<Block*>(::operator new(sizeof(Block) + cap * sizeof(T)));
    b->size = 0;
    b->cap = cap;
    return b;
  }
  static void destroy(Block* b) noexcept {
    // Only the first `size` items are destroyed; the slots between size and cap were never
    // constructed.
    std::destroy(b->begin(), b->end());
    ::operator delete(b);
  }
  // A new block holding moved-in items [first, first + n); room for at least `cap`.
  static Block* take(T* first, size_t n, size_t cap) {
    // Because of std::max the new block never holds fewer than n slots. For example, reserveOne on
    // a full block of 4 asks for take(…, 4, 8) and gets 8 slots.
    Block* b = make(std::max(n, cap));
    std::uninitialized_move(first, first + n, b->begin());
    b->size = n;
    return b;
  }
  static Block* copy(Block* from) {
    Block* b = make(from->size);
    try {
      // If a copy throws, uninitialized_copy has already destroyed the items it built, so only the
      // raw memory is freed here.
      std::uninitialized_copy(from->begin(), from->end(), b->begin());
    } catch (...) {
      ::operator delete(b);
      throw;
    }
    b->size = from->size;
    return b;
  }
  // Makes room for one more item; returns the block, which may have moved.
  static Block* reserveOne(Block* b) {
    // The block keeps its place while there is spare room. Otherwise the capacity doubles, the
    // items move over and the old block's moved-from items are destroyed with it.
    if (b->size < b->cap) return b;
    Block* bigger = take(b->begin(), b->size, b->cap * 2);
    destroy(b);
    return bigger;
  }
};

using Elements = Block<Value>;
using Members = Block<Member>;

}  // namespace

void Value::setText(Kind kind, std::string_view text) {
  kind_ = kind;
  // Texts up to kInline bytes are stored in the buffer with their length in small_; anything
  // longer is copied to a HeapText and the value points to it.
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
  // Callers only release a value that owns a heap pointer (the copy constructor checks small_ ==
  // kHeap), so for numbers and strings ptr() is the HeapText to free.
  if (kind_ == Kind::kNumber || kind_ == Kind::kString) {
    ::operator delete(ptr());
    small_ = 0;
    return;
  }
  std::vector<std::pair<Kind, void*>> work;
  Kind kind = kind_;
  void* p = ptr();
  // The value becomes null before anything is freed, so it never points at a freed block.
  small_ = 0;
  kind_ = Kind::kNull;
  // Each nested container is moved out of its parent onto the work list and the child is left
  // null. The parent's Block::destroy then never runs a container destructor, while heap texts are
  // still freed by their own values.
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
      for (Value& v : elems->items()) detach(v);
      Elements::destroy(elems);
    } else {
      auto* members = static_cast<Members*>(p);
      for (Member& m : members->items()) detach(m.value);
      Members::destroy(members);
    }
    // Containers are taken last-in first-out, so deep nesting grows only the work vector and never
    // the call stack.
    if (work.empty()) break;
    std::tie(kind, p) = work.back();
    work.pop_back();
  }
}

// Copies without recursion, like release(): each node is made complete (its children null) before
// its children are filled, so a failure part way leaves a value that frees cleanly.
void Value::copyFrom(const Value& other) {
  std::vector<std::pair<Value*, const Value*>> work;
  // The raw bytes are copied first, so an inline value is already complete; a heap value is set to
  // own nothing until its new pointer is stored.
  auto one = [&work](Value& to, const Value& from) {
    to.kind_ = from.kind_;
    to.small_ = from.small_;
    std::memcpy(to.buf_, from.buf_, sizeof to.buf_);
    if (from.small_ != kHeap) return;
    to.small_ = 0;  // owns nothing until its pointer is set
    // Nested containers are deferred to the work list, while scalars, heap texts included, are
    // copied at once.
    auto later = [&work](Value& t, const Value& f) {
      if (f.small_ == kHeap && (f.kind_ == Kind::kArray || f.kind_ == Kind::kObject)) {
        work.emplace_back(&t, &f);
      } else {
        t.kind_ = f.kind_;
        t.small_ = f.small_;
        std::memcpy(t.buf_, f.buf_, sizeof t.buf_);
        if (f.small_ == kHeap) t.setPtr(detail::newText(static_cast<HeapText*>(f.ptr())->view()));
      }
    };
    if (from.kind_ == Kind::kArray) {
      auto* src = static_cast<Elements*>(from.ptr());
      Elements* b = Elements::make(src->size);
      // All elements are made null and the size is set before the block is attached, so a throw
      // further on leaves an array whose every slot can be destroyed.
      std::uninitialized_default_construct_n(b->begin(), src->size);
      b->size = src->size;
      to.setPtr(b);
      for (size_t i = 0; i < b->size; ++i) later(b->begin()[i], src->begin()[i]);
    } else if (from.kind_ == Kind::kObject) {
      auto* src = static_cast<Members*>(from.ptr());
      Members* b = Members::make(src->size);
      to.setPtr(b);
      for (size_t i = 0; i < src->size; ++i) {
        // The size is raised only after each member is built, so if copying a name throws, only
        // members that exist are counted and destroyed.
        new (b->begin() + i) Member(src->begin()[i].name(), Value());
        b->size = i + 1;
      }
      for (size_t i = 0; i < b->size; ++i) later(b->begin()[i].value, src->begin()[i].value);
    } else {
      // Only numbers and strings remain here, and each owns a HeapText.
      to.setPtr(detail::newText(static_cast<HeapText*>(from.ptr())->view()));
    }
  };
  one(*this, other);
  while (!work.empty()) {
    auto [to, from] = work.back();
    work.pop_back();
    one(*to, *from);
  }
}

Value::Value(const Value& other) {
  try {
    copyFrom(other);
  } catch (...) {
    // copyFrom can throw from an allocation part way through; the partly copied tree is freed here
    // before the exception goes on.
    if (small_ == kHeap) release();
    throw;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying into a temporary and then moving it in leaves *this untouched if the copy throws.
    Value copy(other);
    *this = std::move(copy);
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
  // 24 bytes covers the longest int64, "-9223372036854775808" (20 characters).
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
  // A new array or object has no block: elements() and members() return empty spans until the
  // first push or set allocates one.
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
  // The span is empty both for non-arrays and for arrays that have no block yet.
  if (kind_ != Kind::kArray || small_ != kHeap) return {};
  return static_cast<Elements*>(ptr())->items();
}

std::span<Value> Value::elements() {
  if (kind_ != Kind::kArray || small_ != kHeap) return {};
  return static_cast<Elements*>(ptr())->items();
}

void Value::push(Value v) {
  // Pushing onto a value that is not an array throws its old content away and starts an empty
  // array.
  if (kind_ != Kind::kArray) *this = array();
  Elements* b =
      small_ == kHeap ? Elements::reserveOne(static_cast<Elements*>(ptr())) : Elements::make(4);
  setPtr(b);
  new (b->end()) Value(std::move(v));
  ++b->size;
}

std::span<const Member> Value::members() const {
  if (kind_ != Kind::kObject || small_ != kHeap) return {};
  return static_cast<Members*>(ptr())->items();
}

namespace {

struct NameLess {
  bool operator()(const Member& m, std::string_view name) const { return m.name() < name; }
};

}  // namespace

const Value* Value::find(std::string_view name) const {
  auto ms = members();
  // Binary search depends on members staying sorted by name, which set and objectOf keep.
  auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
  if (it == ms.end() || it->name() != name) return nullptr;
  return &it->value;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(name));
}

void Value::set(std::string_view name, Value v) {
  // Like push, set turns a value of any other kind into an empty object first.
  if (kind_ != Kind::kObject) *this = object();
  if (small_ == kHeap) {
    auto ms = static_cast<Members*>(ptr())->items();
    auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
    // An existing name has its value replaced in place, so the order stays the same.
    if (it != ms.end() && it->name() == name) {
      it->value = std::move(v);
      return;
    }
  }
  // `v` may be part of this object; it is moved out before the block can move.
  Member m(name, std::move(v));
  Members* b =
      small_ == kHeap ? Members::reserveOne(static_cast<Members*>(ptr())) : Members::make(4);
  setPtr(b);
  auto ms = b->items();
  // The insertion point is found after reserveOne, because the block may have moved.
  size_t at =
      static_cast<size_t>(std::lower_bound(ms.begin(), ms.end(), name, NameLess()) - ms.begin());
  new (b->end()) Member(std::move(m));
  ++b->size;
  // The new member is built at the end and rotated into place. For example, with [a, c] and a new
  // b: at = 1, the block becomes [a, c, b], and rotate gives [a, b, c].
  std::rotate(b->begin() + at, b->end() - 1, b->end());
}

bool Value::erase(std::string_view name) {
  if (kind_ != Kind::kObject || small_ != kHeap) return false;
  auto* b = static_cast<Members*>(ptr());
  auto ms = b->items();
  auto it = std::lower_bound(ms.begin(), ms.end(), name, NameLess());
  if (it == ms.end() || it->name() != name) return false;
  // Later members are moved down one place and the now moved-from last slot is destroyed, so the
  // sort order is kept.
  std::move(it + 1, ms.end(), it);
  std::destroy_at(b->end() - 1);
  --b->size;
  return true;
}

size_t Value::size() const {
  if (kind_ == Kind::kArray) return elements().size();
  if (kind_ == Kind::kObject) return members().size();
  return 0;
}

// Numbers are compared by their text, so 1 and 1.0 are unequal. Objects can be compared position
// by position because both sides are sorted by name.
bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> work;  // without recursion, as above
  const Value* x = &a;
  const Value* y = &b;
  for (;;) {
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::kNull:
        break;
      case Kind::kBool:
        if (x->boolValue() != y->boolValue()) return false;
        break;
      case Kind::kNumber:
        if (x->numberText() != y->numberText()) return false;
        break;
      case Kind::kString:
        if (x->stringValue() != y->stringValue()) return false;
        break;
      case Kind::kArray: {
        auto xs = x->elements(), ys = y->elements();
        if (xs.size() != ys.size()) return false;
        // Child pairs are queued rather than compared through recursion; any mismatch found later
        // still returns false at once.
        for (size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case Kind::kObject: {
        auto xs = x->members(), ys = y->members();
        if (xs.size() != ys.size()) return false;
        for (size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].name() != ys[i].name()) return false;
          work.emplace_back(&xs[i].value, &ys[i].value);
        }
        break;
      }
    }
    if (work.empty()) return true;
    std::tie(x, y) = work.back();
    work.pop_back();
  }
}

// --- ValueBuilder: the reader's way in -------------------------------------------------------

Value ValueBuilder::text(Kind kind, std::string_view text) {
  Value v;
  v.setText(kind, text);
  return v;
}

Value ValueBuilder::arrayOf(Value* first, size_t n) {
  Value v = Value::array();
  // An empty array stays without a block.
  if (n > 0) v.setPtr(Elements::take(first, n, n));
  return v;
}

Value ValueBuilder::objectOf(Member* first, size_t n) {
  Value v = Value::object();
  if (n == 0) return v;
  Members* b = Members::take(first, n, n);
  v.setPtr(b);
  auto ms = b->items();
  bool sorted = true;
  // Names must be strictly increasing to count as sorted, so any duplicate name forces the sort
  // and dedup path.
  for (size_t i = 1; i < n && sorted; ++i) sorted = ms[i - 1].name() < ms[i].name();
  if (sorted) return v;
  // The stable sort keeps the reading order among equal names, so the last one read ends each run
  // of equal names.
  std::stable_sort(ms.begin(), ms.end(),
                   [](const Member& x, const Member& y) { return x.name() < y.name(); });
  // Of equal names keep the last one read.
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    // Only the last member of each run of equal names is kept. For example, [a1, a2, b] becomes
    // [a2, b] with out = 2.
    if (i + 1 < n && ms[i + 1].name() == ms[i].name()) continue;
    if (out != i) ms[out] = std::move(ms[i]);
    ++out;
  }
  // The moved-from tail left behind by compaction is destroyed and the size shrinks to match; the
  // capacity stays n.
  std::destroy(b->begin() + out, b->end());
  b->size = out;
  return v;
}

}  // namespace zerin::json
