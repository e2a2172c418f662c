/*
 * Each member holds mMutex for its whole access, and Get returns a copy made under the lock.
 */
#include "state/shared_text_setting.h"

#include <utility>

SharedTextSetting &SharedTextSetting::operator=(std::string text) {
  std::lock_guard lock(mMutex);
  mText = std::move(text);
  return *this;
}

std::string SharedTextSetting::Get() const {
  std::lock_guard lock(mMutex);
  return mText;
}

bool SharedTextSetting::Empty() const {
  std::lock_guard lock(mMutex);
  return mText.empty();
}

void SharedTextSetting::Clear() {
  std::lock_guard lock(mMutex);
  mText.clear();
}

bool SharedTextSetting::ReplacePrefix(std::string_view prefix) {
  std::lock_guard lock(mMutex);
  // "abcdef" with prefix "xy" becomes "xycdef"; a text shorter than prefix becomes prefix itself.
  if (mText.compare(0, prefix.size(), prefix) == 0) {
    return false;
  }
  mText.replace(0, prefix.size(), prefix);
  return true;
}
