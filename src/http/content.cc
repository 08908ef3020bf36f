/*
 * Holds content in memory as a string read by offset; held() exposes the string so a whole answer
 * can be written at once.
 */
#include "http/content.h"

#include <algorithm>
#include <cstring>

namespace zerin::http {
namespace {

class StringContent : public Content {
 public:
  explicit StringContent(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const override {
    // Reads at or past the end return 0 bytes, not an error.
    if (offset >= bytes_.size()) return 0;
    size_t k = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buf, bytes_.data() + offset, k);
    return k;
  }
  const std::string* held() const override { return &bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::shared_ptr<const Content> memoryContent(std::string bytes) {
  return std::make_shared<StringContent>(std::move(bytes));
}

}  // namespace zerin::http
