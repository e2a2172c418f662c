// Any bytes through the one loader of every file, then the selections the readers use. A loaded
// document always has a root; a failed one always says where and why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/xml/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sk::xml::Document doc;
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  if (!doc.LoadBytes(bytes)) {
    const auto &error = doc.Error();
    if (error.code == 0 || error.reason.empty() || error.line < 1 || error.column < 1)
      std::abort();
    return 0;
  }
  const sk::xml::Node root = doc.Root();
  if (!root.IsValid())
    std::abort();
  for (const auto &node : root.Descendants("parameter"))
    (void)node.AttributeOr("ncode");
  (void)root.SelectValue("./swlist/sw/@hw");
  for (const auto &node : root.Select("./kvbidlist/kvbid/@id").nodes)
    (void)node.Value();
  for (const auto &attribute : root.Attributes())
    (void)sk::xml::Utf8ToLatin1(sk::xml::Latin1ToUtf8(attribute.second));
  return 0;
}
