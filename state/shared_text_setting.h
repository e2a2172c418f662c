#pragma once
// A text setting that one thread writes while another reads it: every access takes its lock, so a
// reader sees one whole text or the other, never a mix.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

class SharedTextSetting {
public:
  SharedTextSetting() = default;
  explicit SharedTextSetting(std::string_view text) : mText(text) {}
  SharedTextSetting(const SharedTextSetting &) = delete;
  SharedTextSetting &operator=(const SharedTextSetting &) = delete;

  SharedTextSetting &operator=(std::string text);
  std::string Get() const;
  bool Empty() const;
  void Clear();
  // Puts prefix over the first characters; false when they already were prefix.
  bool ReplacePrefix(std::string_view prefix);
  friend bool operator==(const SharedTextSetting &setting, std::string_view text) {
    return setting.Get() == text;
  }
  friend std::ostream &operator<<(std::ostream &out, const SharedTextSetting &setting) {
    return out << setting.Get();
  }

private:
  mutable std::mutex mMutex;
  std::string mText;
};
