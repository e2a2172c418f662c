#include "protocol/settings_file.h"

#include <cctype>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "platform/xml/xml_document.h"
#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_list.h"
#include "protocol/text_file_writer.h"
#include "state/main_state.h"

std::atomic<int32_t> slParaTimeoutG{0};
SharedTextSetting displaymode;

namespace {

// A whole decimal integer, kept to its low 32 bits (a selector written as a negative number reads back
// to the same bits). Anything else reads as 0, so no setting takes an unchecked value.
int32_t ParseDecimal(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10)
    return 0;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFull)
    return 0;
  const uint32_t bits = static_cast<uint32_t>(negative ? (0 - value) : value);
  return static_cast<int32_t>(bits);
}

std::string Cut(std::string text) {
  if (text.size() > kSettingTextMax)
    text.resize(kSettingTextMax);
  return text;
}

int32_t NumberOf(const sk::xml::Node &root, const char *name) {
  return ParseDecimal(root.AttributeOr(name));
}

std::string TextOf(const sk::xml::Node &root, const char *name) {
  return Cut(root.AttributeOr(name));
}

} // namespace

int32_t ReadConfig() {
  ClearParaList();
  if (::access(kConfigFileName, R_OK) != 0)
    return 1;
  sk::xml::Document doc;
  if (!doc.LoadFile(kConfigFileName))
    return 1;
  const sk::xml::Node root = doc.Root();

  SetComPort(NumberOf(root, "ser_comport"));
  directory = TextOf(root, "directory");
  displaymode = TextOf(root, "displaymode");
  defaultnamexml = TextOf(root, "defaultnamexml");
  if (defaultnamexml.empty())
    defaultnamexml = std::string(kDefaultNameXml);
  defaultnametxt = TextOf(root, "defaultnametxt");
  if (defaultnametxt.empty())
    defaultnametxt = std::string(kDefaultNameTxt);
  if (root.Attribute("timeout_para_access"))
    slParaTimeoutG = NumberOf(root, "timeout_para_access");
  EnableTS(NumberOf(root, "kvb_timer_tab"));
  EnableLC(NumberOf(root, "log_conv_tab"));
  if (isEnabledLC() != 0)
    SetEncryptionKey(static_cast<uint32_t>(NumberOf(root, "encryption_key")));
  EnableMobilenetwork(NumberOf(root, "mobilenetwork"));
  EnableProdTest(NumberOf(root, "prod_test_tab"));
  return 0;
}

int32_t WriteConfig() {
  using sk::xml::EscapeAttribute;
  std::string text(kXmlDeclaration);
  text += "<config ser_comport=\"" + std::to_string(GetComPort()) + "\" directory=\"" +
          EscapeAttribute(directory.get()) + "\" defaultnamexml=\"" + EscapeAttribute(defaultnamexml.get()) +
          "\" defaultnametxt=\"" + EscapeAttribute(defaultnametxt.get()) + "\" timeout_para_access=\"" +
          std::to_string(slParaTimeoutG.load()) + "\" displaymode=\"" + EscapeAttribute(displaymode.get()) +
          "\" kvb_timer_tab=\"" + std::to_string(isEnabledTS()) + "\" log_conv_tab=\"" +
          std::to_string(isEnabledLC()) + "\" encryption_key=\"" +
          std::to_string(static_cast<int32_t>(GetKeyRandomVal(ubEncKeyG.load()))) + "\" mobilenetwork=\"" +
          std::to_string(isEnabledMobilenetwork()) + "\" prod_test_tab=\"" +
          std::to_string(isEnabledProdTest()) + "\"/>\n";
  return WriteTextFile(kConfigFileName, text) == 0 ? 0 : 1;
}

void ResetSettings() {
  slParaTimeoutG = 0;
  displaymode.clear();
}
