#pragma once
// Stamping the active profile into a document that is about to be saved for it.

#include "base/error.h"
#include "paths/paths.h"
#include "state/document.h"

namespace zerin::state {

// Checks the document's character list ("characters must be an array", "캐릭터는 최대 64명까지
// 저장할 수 있습니다", both kInvalid) and then replaces its `profile` member, whatever it held,
// with an object of the four texts of `profile`: profileId, label, role, createdAt. A refused
// document is left as it was. Pure: touches nothing but `doc`.
Status enforceProfile(Document& doc, const paths::Profile& profile);

}  // namespace zerin::state
