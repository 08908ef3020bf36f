#pragma once
// Bytes to serve: a file being sent or text held in memory, read at the offsets an answer needs.

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::http {

// Bytes to serve, readable at any offset. The response's body source keeps a reference, so the
// content outlives the handler; reads happen on an I/O thread after the handler has returned.
class Content {
 public:
  virtual ~Content() = default;
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes at `offset` into `buf`; fewer only at the end of the content.
  virtual Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const = 0;
  // The whole content when it is held in memory, so that a whole answer leaves in one write.
  virtual const std::string* held() const { return nullptr; }
  // The open file the content is read from, when it is one, so that it can be sent from there.
  virtual const platform::OpenFile* file() const { return nullptr; }
};

// Content held in memory.
std::shared_ptr<const Content> memoryContent(std::string bytes);

}  // namespace zerin::http
