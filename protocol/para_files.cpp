/*
 * Reads and writes parameter files as XML, scrambled when the name ends in ".par", and reports
 * through the file functions' views. A write builds the whole text in memory, from the active
 * program form's Write or from writeParaListXML. It then converts line ends, encodes the bytes if
 * asked and hands them to WriteWholeFile in one call. A read loads the document, descrambling
 * ".par" names and falling back to plain XML. It then passes the root to the active program form,
 * or checks the header and the whole parameter list before StoreHeader and the list change. The
 * program form and the tab view are registered through atomic pointers, and the tab is used only
 * in window mode.
 */
#include "protocol/para_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/file_ui.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/replacing_file.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/text_file_writer.h"
#include "state/main_state.h"

namespace {

// Registered by the window and possibly null; it is used only while the form reports itself
// active.
std::atomic<ProgramFileForm *> gProgramFileForm{nullptr};
std::atomic<ParaFileTabView *> gTabView{nullptr};

ProgramFileForm *ActiveProgramForm() {
  ProgramFileForm *form = gProgramFileForm.load();
  return form != nullptr && form->IsActive() ? form : nullptr;
}

ParaFileTabView *TabView() {
  // Outside window mode a registered tab is ignored, so reading and writing skip hw, min and the
  // controller ids.
  return isGui() ? gTabView.load() : nullptr;
}

// FormatXMLError cuts its report to this many characters.
constexpr std::size_t kParseReportMax = 999;
// ParseParaNumber refuses any number above this, so a long ncode cannot wrap onto a smaller
// parameter number.
constexpr uint32_t kMaxParaNumber = 0xFFFF;

// Value of a hexadecimal digit or letter; -1 for any other letter, -2 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // A non-hex letter such as 'g' makes the callers refuse the whole number. A blank, quote or
  // other sign only ends the scan.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return -1;
  return -2;
}

// The number of an ncode as StrToHex reads it, refused when it is not hexadecimal or does not fit a
// parameter number (it would otherwise wrap onto another parameter).
std::optional<int32_t> ParseParaNumber(const std::string &text) {
  // An empty text gives 0. Checking after each digit refuses "10000" at its fifth digit (0x10000 >
  // 0xFFFF), before the value can grow further.
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexValue(c);
    if (digit == -1)
      return std::nullopt;
    // The first non-letter ends the number: "1a 7" reads as 0x1a and the rest is ignored.
    if (digit == -2)
      break;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > kMaxParaNumber)
      return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// An unsigned decimal as "%u" reads it: blanks, a sign, digits; none when no digit follows.
std::optional<uint32_t> ParseUnsigned(const std::string &text) {
  // Leading blanks, tabs and line ends are skipped, as scanf does before a number.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9')
    return std::nullopt;
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // A leading '-' wraps as "%u" does: "-1" gives 4294967295.
  return negative ? 0u - value : value;
}

// The tab's hw and min texts hold at most this many characters.
constexpr std::size_t kTabTextMax = 51;

std::optional<std::string> CutTabText(std::optional<std::string> text) {
  // None stays none; only a present text longer than kTabTextMax is shortened.
  if (text && text->size() > kTabTextMax)
    text->resize(kTabTextMax);
  return text;
}

std::string Quoted(const std::string &text) {
  // The text is escaped for use in an attribute and then wrapped in double quotes.
  return "\"" + sk::xml::EscapeAttribute(text) + "\"";
}

// printf's "%7s": right-aligned to seven characters, never cut.
std::string RightAligned7(const std::string &text) {
  // Applied to already quoted values: "\"5\"" has three characters and gets four leading blanks.
  return text.size() >= 7 ? text : std::string(7 - text.size(), ' ') + text;
}

std::string Hex4(int32_t number) {
  char digits[16];
  // Pads to four lowercase digits, so 0x1A becomes "001a"; wider numbers keep all their digits.
  std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(number));
  return digits;
}

void ShowWriteError(int32_t code) {
  char text[80];
  std::snprintf(text, sizeof text, "Error while writing file!\n Error Nummer: %d\n", code);
  // The error number and the line from WriteFailureLine go out together as one error message.
  ShowFileMessage(FileMessage::kError, text + WriteFailureLine());
}

} // namespace

void SetProgramFileForm(ProgramFileForm *form) {
  gProgramFileForm.store(form);
}
void SetParaFileTabView(ParaFileTabView *view) {
  gTabView.store(view);
}

bool IsScrambledName(std::string_view name) {
  // Only names of at least five characters ending in ".par", in any letter case, count. ".par"
  // alone fails the size test.
  if (name.size() <= 4 || name[name.size() - 4] != '.')
    return false;
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower(name[name.size() - 3]) == 'p' && lower(name[name.size() - 2]) == 'a' &&
         lower(name[name.size() - 1]) == 'r';
}

int32_t StrToHex(const char *text) {
  uint32_t value = 0;
  // A null or empty text gives 0, and the scan stops at the first sign that is not a letter. "1f;"
  // gives 31, and "zz" gives -1.
  for (const char *c = text; c != nullptr && *c != 0; ++c) {
    const int digit = HexValue(*c);
    if (digit == -1)
      return -1;
    if (digit == -2)
      break;
    value = value * 16u + static_cast<uint32_t>(digit); // more than eight digits wrap
  }
  return static_cast<int32_t>(value);
}

int32_t CheckHex(const char *text) {
  // Returns 1 only when every character is a hex digit, with one leading '-' allowed if more
  // follows. A lone "-" or an empty text gives 0.
  if (text == nullptr || *text == 0)
    return 0;
  const std::string_view view(text);
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (i == 0 && view[i] == '-' && view.size() > 1)
      continue;
    if (HexValue(view[i]) < 0)
      return 0;
  }
  return 1;
}

int32_t LoadFile(const std::optional<std::string> &name) {
  // A given name is taken as it is. Otherwise the load dialog decides, and cancelling returns 1
  // with filenamexml unchanged.
  if (name) {
    Files().filenamexml = *name;
  } else {
    const auto chosen = SelectFileFromUser({Files().directory.Get(), Files().defaultnamexml.Get(),
                                            defaultloadextension, "Select File", false, false});
    if (!chosen)
      return 1;
    Files().filenamexml = *chosen;
  }
  // An empty name, whether given or chosen, also returns 1, and then RememberFileName is not
  // called.
  if (Files().filenamexml.empty())
    return 1;
  RememberFileName(Files().filenamexml, Files().defaultnamexml);
  return 0;
}

int32_t SelectXMLFile() {
  // A save dialog, so new names are allowed. A cancel or an empty choice returns 1 and leaves
  // filenamexml as it was.
  const auto chosen = SelectFileFromUser({Files().directory.Get(), Files().defaultnamexml.Get(),
                                          defaultloadextension, "Save File", true, false});
  if (!chosen || chosen->empty())
    return 1;
  Files().filenamexml = *chosen;
  RememberFileName(Files().filenamexml, Files().defaultnamexml);
  return 0;
}

int32_t writeParaListXML(const TextWrite &write) {
  std::string header = "<parameterlist version=" + Quoted(Files().info_version_pc) +
                       " editor=" + Quoted(Files().editor) +
                       " serial=" + Quoted(Files().serial) + " date=" + Quoted(Files().date) +
                       ">\n";
  // Each piece stops the whole write at the first negative result and passes it on. A full write
  // returns the result of the closing tag's write.
  if (const int32_t r = write(kXmlDeclaration); r < 0)
    return r;
  if (const int32_t r = write(header); r < 0)
    return r;

  ParaFileTabView *tab = TabView();
  const std::string hw = tab != nullptr ? tab->HwText() : std::string();
  const std::string min = tab != nullptr ? tab->MinText() : std::string();
  // The swlist element is written only when the min text is set; an hw text without min is
  // dropped.
  if (!min.empty()) {
    std::string sw = "  <swlist>\n    <sw ";
    // hw and min each appear twice, under a long and a short attribute name.
    if (!hw.empty())
      sw += "hw=" + Quoted(hw) + " h=" + Quoted(hw) + " ";
    sw += "min=" + Quoted(min) + " m=" + Quoted(min) + " />\n  </swlist>\n";
    if (const int32_t r = write(sw); r < 0)
      return r;
  }
  const std::vector<uint32_t> ids = tab != nullptr ? tab->ControllerIds() : std::vector<uint32_t>();
  if (!ids.empty()) {
    std::string list = "  <kvbidlist>\n";
    for (const uint32_t id : ids) {
      // Ids are printed as signed decimals, so values above 0x7FFFFFFF come out negative.
      const std::string number = std::to_string(static_cast<int32_t>(id));
      list += "    <kvbid id=\"" + number + "\" i=\"" + number + "\" />\n";
    }
    list += "  </kvbidlist>\n";
    if (const int32_t r = write(list); r < 0)
      return r;
  }
  const int32_t count = GetCurrentParaCount();
  for (int32_t i = 0; i < count; ++i) {
    const ParaEntry entry = GetParaFromList(i);
    // A value may fill its whole buffer without a terminator; strnlen keeps the copy inside it.
    const std::string value(entry.value, strnlen(entry.value, sizeof entry.value));
    const std::string line = "  <parameter   ncode = \"" + Hex4(entry.id) +
                             "\"   pdef = " + RightAligned7(Quoted(value)) + " />\n";
    if (const int32_t r = write(line); r < 0)
      return r;
  }
  return write("</parameterlist>\n");
}

// Returns 2 when the dialog was cancelled, 1 for an empty name and 3 when the list is empty and no
// program form writes. Otherwise it returns the producer's or WriteWholeFile's code, and any
// nonzero code is shown as an error.
int32_t WriteXML(const std::optional<std::string> &name) {
  ForgetWriteFailure();
  if (name)
    Files().filenamexml = *name;
  else if (SelectXMLFile() != 0)
    return 2;
  if (Files().filenamexml.empty())
    return 1;

  // With an active program form the form writes its own content, and the list and version checks
  // below are skipped.
  ProgramFileForm *program = ActiveProgramForm();
  if (program == nullptr) {
    if (GetCurrentParaCount() == 0)
      return 3;
    // An empty version becomes "none", so the header's version attribute is not blank.
    if (Files().info_version_pc[0] == 0)
      SetHeaderText(Files().info_version_pc, "none");
  }
  // Only a ".par" name asks. Answering No writes plain XML under that name, which
  // LoadParaDocument's fallback still reads.
  const bool scramble = IsScrambledName(Files().filenamexml) &&
                        AskUserYesNo("Do you want to encrypt parameter file ?", "Parameter file encryption");

  // The whole file is built first: a target is only ever replaced by a complete file.
  std::string text;
  // Collecting into memory never fails, so a nonzero code comes from the producer or from
  // WriteWholeFile.
  const TextWrite collect = [&text](std::string_view piece) {
    text.append(piece);
    return 0;
  };
  int32_t code = program != nullptr ? program->Write(collect) : writeParaListXML(collect);
  if (code == 0) {
    std::string bytes = WithSystemLineEnds(text);
    // Line ends are converted first, so the scrambled bytes hold the system's line ends. The key
    // is the one set at this moment.
    if (scramble)
      bytes = EncodeBytes(Settings().ubEncKeyG.load(), std::move(bytes));
    code = WriteWholeFile(Files().filenamexml, bytes);
  }
  if (code != 0)
    ShowWriteError(code);
  return code;
}

namespace {

// What the header and the tab take from a file, read before anything of it is stored.
struct FileHeader {
  // Kept apart from Files() until the whole header was read, so a refused file leaves the stored
  // header unchanged.
  std::string version, editor, serial, date;
  std::optional<std::string> hw, min; // none: not in the file
  std::vector<uint32_t> ids;
};

// The attribute's text, or none after the user was told that it cannot be held.
std::optional<std::string> HeaderText(const sk::xml::Node &root, const char *attribute) {
  // The attribute is converted to Latin-1. A text that does not fit is reported under the
  // attribute's name and ends the header read.
  sk::xml::Latin1Text text = root.AttributeLatin1(attribute);
  if (text.error) {
    ShowTextBeyondLatin1(attribute, *text.error);
    return std::nullopt;
  }
  return std::move(text.latin1);
}

// The first match's text; the outer none when it cannot be held (the user was told).
std::optional<std::optional<std::string>> TabText(const sk::xml::Node &root, const char *xpath,
                                                  const char *attribute) {
  const auto selection = root.Select(xpath);
  // A failed or empty selection gives the inner none: the attribute is simply absent, which is not
  // an error.
  if (!selection.Ok() || selection.nodes.empty())
    return std::optional<std::string>();
  const sk::xml::Latin1Text text = sk::xml::EncodeLatin1(selection.nodes.front().ValueText());
  if (text.error) {
    ShowTextBeyondLatin1(attribute, *text.error);
    return std::nullopt;
  }
  // A text that converts is cut to the tab's limit before it is kept.
  return CutTabText(text.latin1);
}

std::optional<FileHeader> ReadHeader(const sk::xml::Node &root) {
  FileHeader header;
  // The four attributes are read in this order, and the first one that cannot be held stops the
  // read, with nothing stored.
  const std::pair<const char *, std::string *> texts[] = {{"version", &header.version},
                                                          {"editor", &header.editor},
                                                          {"serial", &header.serial},
                                                          {"date", &header.date}};
  for (const auto &[attribute, field] : texts) {
    auto text = HeaderText(root, attribute);
    if (!text)
      return std::nullopt;
    *field = std::move(*text);
  }
  // Without a tab view hw and min stay none and the id list stays empty, and StoreHeader then
  // leaves the tab alone.
  if (TabView() == nullptr)
    return header;
  auto hw = TabText(root, "./swlist/sw/@hw", "hw");
  if (!hw)
    return std::nullopt;
  auto min = TabText(root, "./swlist/sw/@min", "min");
  if (!min)
    return std::nullopt;
  header.hw = std::move(*hw);
  header.min = std::move(*min);
  // Ids that do not parse as unsigned decimals are skipped without a message.
  for (const auto &attribute : root.Select("./kvbidlist/kvbid/@id").nodes) {
    if (const auto id = ParseUnsigned(attribute.Value()))
      header.ids.push_back(*id);
  }
  return header;
}

// Called only with a header that was read whole, so a file that fails changes none of these
// values.
void StoreHeader(const FileHeader &header) {
  SetHeaderText(Files().info_version_pc, header.version.c_str());
  SetHeaderText(Files().editor, header.editor.c_str());
  SetHeaderText(Files().serial, header.serial.c_str());
  SetHeaderText(Files().date, header.date.c_str());
  if (ParaFileTabView *tab = TabView()) {
    tab->SetHwText(header.hw);
    tab->SetMinText(header.min);
    tab->SetControllerIds(header.ids);
  }
}

} // namespace

void ShowTextBeyondLatin1(const std::string &what, const sk::xml::Latin1Error &error) {
  // Names what could not be held, then the conversion's reason, as one error message.
  ShowFileMessage(FileMessage::kError, what + ": " + error.Latin1Message() + "\n");
}

int32_t ReadInfoFromXML(const sk::xml::Node &root) {
  // Returns 1 when the header cannot be held (the user was told); otherwise it stores the header
  // and returns 0.
  const std::optional<FileHeader> header = ReadHeader(root);
  if (!header)
    return 1;
  StoreHeader(*header);
  return 0;
}

int32_t ReadParameterFromXML(const sk::xml::Node &root) {
  // Everything is checked before the list changes: a file that cannot be used leaves it as it was.
  std::vector<ParaEntry> entries;
  for (const auto &element : root.Descendants("parameter")) {
    // An ncode with a non-hex letter, or above 0xFFFF, refuses the whole file.
    const auto number = ParseParaNumber(element.AttributeOr("ncode"));
    if (!number) {
      ShowFileMessage(FileMessage::kError, "Malformed hex-number in file!\n");
      return 1;
    }
    const sk::xml::Latin1Text text = element.AttributeLatin1("pdef");
    if (text.error) {
      // With a '?' in its place it would reach the controller as another value.
      ShowTextBeyondLatin1(FormatParaNumber(*number), *text.error);
      return 1;
    }
    const std::string &value = text.latin1;
    if (value.size() > PARA_VALUE_MAX) {
      // Cut short, it would be written to the controller as another value.
      ShowFileMessage(FileMessage::kError, ValueTooLongText(*number));
      return 1;
    }
    // Of two neighbouring entries with the same number, the first value is kept.
    if (!entries.empty() && entries.back().id == *number)
      continue; // the list's own rule: no equal numbers side by side
    entries.push_back(MakeParaEntry(*number, value, 0));
  }
  // Counted after neighbouring duplicates were dropped, so a file with more elements than the list
  // can hold still loads when the kept entries fit.
  if (entries.size() > static_cast<std::size_t>(PARA_LIST_SIZE)) {
    ShowFileMessage(FileMessage::kError, "Too many parameters in file!\n");
    return 1;
  }
  ClearParaList();
  // The emptied list takes them all: they fit, and no neighbours share a number.
  for (const auto &entry : entries)
    (void)AppendParaToList(entry);
  return 0;
}

std::string FormatXMLError(const sk::xml::ParseError &error) {
  char numbers[128];
  // The code, line and column come first, then the reason. The cut at kParseReportMax can only
  // shorten the reason's end.
  std::snprintf(numbers, sizeof numbers, "Errorcode: 0x%x\nLine:      %i\nCharacter: %i\n",
                static_cast<unsigned>(error.code), error.line, error.column);
  std::string report =
      std::string("Error while parsing xml-file!\n\n") + numbers + "Reason:\n" + error.reason + "\n";
  if (report.size() > kParseReportMax)
    report.resize(kParseReportMax);
  return report;
}

int32_t PrintXMLError(const sk::xml::Document &document) {
  // Always returns 0; the shown message is its only effect.
  ShowFileMessage(FileMessage::kError, FormatXMLError(document.Error()));
  return 0;
}

namespace {

// Loads filenamexml, descrambling a ".par" name; reports a file that does not load.
bool LoadParaDocument(sk::xml::Document &document) {
  bool loaded = false;
  if (IsScrambledName(Files().filenamexml)) {
    std::string raw;
    // When the raw bytes cannot be read, LoadFile on the same name gives the document an error to
    // report.
    if (ReadWholeFile(Files().filenamexml, raw) != 0) {
      loaded = document.LoadFile(Files().filenamexml); // fails and says why
    } else {
      const uint8_t key = Settings().ubEncKeyG.load();
      loaded = document.LoadBytes(DecodeBytes(key, raw));
      // A ".par" file saved without scrambling holds plain XML.
      if (!loaded && key != 0) {
        // A separate document, so a failed plain load keeps the descrambling error in the document
        // that is reported.
        sk::xml::Document plain;
        if (plain.LoadBytes(raw)) {
          document = plain;
          loaded = true;
        }
      }
    }
  } else {
    loaded = document.LoadFile(Files().filenamexml);
  }
  // Every load failure is reported here, so callers only return a code.
  if (!loaded)
    PrintXMLError(document);
  return loaded;
}

} // namespace

int32_t ReadXML(const std::optional<std::string> &name) {
  // Returns 2 when no name was chosen, 1 when the file does not load or its content is refused,
  // and 0 on success.
  if (LoadFile(name) != 0)
    return 2;
  sk::xml::Document document;
  if (!LoadParaDocument(document))
    return 1;

  const sk::xml::Node root = document.Root();
  // An active program form reads the file itself, and the header and parameter list stay
  // untouched.
  if (ProgramFileForm *program = ActiveProgramForm())
    return program->Read(root) == 0 ? 0 : 1;
  // Header and list are both checked before either changes.
  const std::optional<FileHeader> header = ReadHeader(root);
  if (!header || ReadParameterFromXML(root) != 0)
    return 1;
  StoreHeader(*header);
  return 0;
}

int32_t ReadXMLInfo(const std::optional<std::string> &name) {
  // Same return codes as ReadXML, but only the header and tab data are taken; the parameter list
  // is never changed.
  if (LoadFile(name) != 0)
    return 2;
  sk::xml::Document document;
  if (!LoadParaDocument(document))
    return 1;
  return ReadInfoFromXML(document.Root()) == 0 ? 0 : 1;
}
