/*
 * Loads and saves the program's settings as the attributes of one config element. ReadConfig walks
 * the settings places in order and takes the first file that IsOwnSettings accepts, else the first
 * XML file that loads at all. It records the place only in the first case, then applies each
 * attribute through the state setters, with numbers passed through ParseDecimal and texts cut to
 * kSettingTextMax. WriteConfig builds the whole document as one string from the current state and
 * writes it to ConfigWritePath, which reuses the place ReadConfig recorded. So ReadConfig must run
 * first for the settings to go back where they came from.
 */
#include "protocol/settings_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "platform/settings/settings_places.h"
#include "platform/text/text.h"
#include "platform/xml/xml_document.h"
#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/text_file_writer.h"
#include "state/main_state.h"

namespace {

// The only attribute names IsOwnSettings accepts; WriteConfig writes each of them, and ReadConfig
// reads each of them.
constexpr std::array<std::string_view, 11> kSettingNames = {
    "ser_comport",   "directory",    "defaultnamexml", "defaultnametxt", "timeout_para_access", "displaymode",
    "kvb_timer_tab", "log_conv_tab", "encryption_key", "mobilenetwork",  "prod_test_tab"};

std::optional<sk::xml::Document> LoadXml(const std::filesystem::path &path) {
  sk::xml::Document doc;
  // The readability check comes before parsing. Both an unreadable file and one that does not
  // parse give nullopt, so callers cannot tell the two apart.
  if (::access(path.c_str(), R_OK) != 0 || !doc.LoadFile(path.string())) {
    return std::nullopt;
  }
  return doc;
}

// Our own settings file: one config element with none but our attributes. Only such a file is
// written over; the reader itself is more tolerant.
bool IsOwnSettings(const sk::xml::Document &doc) {
  const sk::xml::Node root = doc.Root();
  // A root of another name, or any child element, makes the file foreign even when its attributes
  // match.
  if (root.Name() != "config" || !root.Children().empty()) {
    return false;
  }
  const auto attributes = root.Attributes();
  // all_of over no attributes is true, so a bare "<config/>" counts as our own file.
  return std::all_of(attributes.begin(), attributes.end(), [](const auto &attribute) {
    return std::find(kSettingNames.begin(), kSettingNames.end(), attribute.first) != kSettingNames.end();
  });
}

bool IsOwnSettingsFile(const std::filesystem::path &path) {
  const auto doc = LoadXml(path);
  return doc && IsOwnSettings(*doc);
}

bool Exists(const std::filesystem::path &path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing. A status that
  // cannot be read reports file_type::none and also counts as existing, which makes WriteConfig
  // refuse the target unless it loads as our settings.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// A whole decimal integer, kept to its low 32 bits (a selector written as a negative number reads back
// to the same bits). Anything else reads as 0, so no setting takes an unchecked value.
int32_t ParseDecimal(std::string_view text) {
  text = sk::text::Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most 10 digits: more can never fit in 32 bits, and the limit keeps the 64-bit accumulation
  // below overflow.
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
  // For example, "-1" gives value 1, then 0 - 1 wraps to all ones, then 0xFFFFFFFF, then -1.
  // "4294967295" also reads as -1, while "4294967296" exceeds the bound above and reads as 0.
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
  // The list is cleared before any file is looked for, so it is cleared even when 1 is returned.
  ClearParaList();
  // Our own file wins wherever it is; failing that, any XML file of the name is read as before, but
  // its place is not ours to write back to.
  std::optional<sk::xml::Document> doc;
  std::optional<sk::xml::Document> tolerated;
  std::filesystem::path from;
  // The order of the places decides precedence. `tolerated` keeps only the first foreign file that
  // loads, and a later own file still beats it.
  for (const auto &place : sk::settings::SettingsPlaces(kConfigFileName, false)) {
    auto loaded = LoadXml(place);
    if (loaded && IsOwnSettings(*loaded)) {
      doc = std::move(loaded);
      from = place;
      break;
    }
    if (loaded && !tolerated) {
      tolerated = std::move(loaded);
    }
  }
  if (!doc) {
    doc = std::move(tolerated);
  }
  // An empty path is recorded when nothing was found or only a foreign file was read, so
  // ConfigWritePath then falls back to the user's folder.
  Settings().SetReadFrom(from);
  if (!doc)
    return 1;
  const sk::xml::Node root = doc->Root();

  SetComPort(NumberOf(root, "ser_comport"));
  RunFiles &files = Files();
  RunSettings &settings = Settings();
  files.directory = TextOf(root, "directory");
  settings.displaymode = TextOf(root, "displaymode");
  files.defaultnamexml = TextOf(root, "defaultnamexml");
  // An empty name falls back to the built-in default, so these two names are never left empty.
  if (files.defaultnamexml.Empty())
    files.defaultnamexml = std::string(kDefaultNameXml);
  files.defaultnametxt = TextOf(root, "defaultnametxt");
  if (files.defaultnametxt.Empty())
    files.defaultnametxt = std::string(kDefaultNameTxt);
  // Only this number keeps its current value when its attribute is absent. The others are set from
  // NumberOf whether the attribute exists or not.
  if (root.Attribute("timeout_para_access"))
    settings.slParaTimeoutG = NumberOf(root, "timeout_para_access");
  EnableTS(NumberOf(root, "kvb_timer_tab"));
  EnableLC(NumberOf(root, "log_conv_tab"));
  // EnableLC must run first, because the key is read only when it left log conversion enabled.
  if (isEnabledLC() != 0)
    SetEncryptionKey(static_cast<uint32_t>(NumberOf(root, "encryption_key")));
  EnableMobilenetwork(NumberOf(root, "mobilenetwork"));
  EnableProdTest(NumberOf(root, "prod_test_tab"));
  return 0;
}

// The key is written through an int32_t cast, so a value above 0x7FFFFFFF appears negative.
// ParseDecimal reads it back to the same 32 bits.
int32_t WriteConfig() {
  using sk::xml::EscapeAttribute;
  const RunFiles &files = Files();
  const RunSettings &settings = Settings();
  std::string text(kXmlDeclaration);
  text += "<config ser_comport=\"" + std::to_string(GetComPort()) + "\" directory=\"" +
          EscapeAttribute(files.directory.Get()) + "\" defaultnamexml=\"" +
          EscapeAttribute(files.defaultnamexml.Get()) + "\" defaultnametxt=\"" +
          EscapeAttribute(files.defaultnametxt.Get()) + "\" timeout_para_access=\"" +
          std::to_string(settings.slParaTimeoutG.load()) + "\" displaymode=\"" +
          EscapeAttribute(settings.displaymode.Get()) + "\" kvb_timer_tab=\"" +
          std::to_string(isEnabledTS()) + "\" log_conv_tab=\"" + std::to_string(isEnabledLC()) +
          "\" encryption_key=\"" +
          std::to_string(static_cast<int32_t>(GetKeyRandomVal(settings.ubEncKeyG.load()))) +
          "\" mobilenetwork=\"" + std::to_string(isEnabledMobilenetwork()) + "\" prod_test_tab=\"" +
          std::to_string(isEnabledProdTest()) + "\"/>\n";
  const std::filesystem::path target = ConfigWritePath();
  // Refuses when no place is known, and when an existing target does not load as our settings, so
  // a foreign file of the name is left as it is.
  if (target.empty() || (Exists(target) && !IsOwnSettingsFile(target)))
    return 1;
  if (target.has_parent_path()) {
    std::error_code error;
    // The error is not checked. If the folder is still missing, the write below fails and 1 is
    // returned.
    std::filesystem::create_directories(target.parent_path(), error);
  }
  // WriteTextFile turns each "\n" into CR LF. Every nonzero result, including a negative error,
  // becomes 1.
  return WriteTextFile(target.string(), text) == 0 ? 0 : 1;
}

std::filesystem::path ConfigWritePath() {
  if (std::filesystem::path from = Settings().ReadFrom(); !from.empty())
    return from;
  const std::filesystem::path user = sk::settings::UserConfigFolder();
  // An empty user folder gives an empty path, which WriteConfig treats as nowhere to write.
  return user.empty() ? user : user / kConfigFileName;
}
