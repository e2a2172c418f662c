#pragma once
// Parameter files: the parameter-set header, the parametrisation tab's two texts and controller-id
// table, and every entry of the parameter list, as XML declared ISO-8859-1. A name ending in ".par" is
// stored scrambled. In time-switch mode the same entry points read and write the program file instead,
// through the form that the time-switch module registers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"

// The dialogs' file-type list.
inline constexpr const char *defaultloadextension = "*.xml; *.par";

// Writes one piece of a file; 0, or a negative result when the write failed.
using TextWrite = std::function<int(std::string_view)>;

// The time-switch program file, registered by the time-switch module.
class ProgramFileForm {
public:
  virtual ~ProgramFileForm() = default;
  // Time-switch mode: WriteXML and ReadXML use this form while it is on.
  virtual bool IsActive() = 0;
  // The whole file through write; 0 or the first failing write's result.
  [[nodiscard]] virtual int32_t Write(const TextWrite &write) = 0;
  // The root of a loaded file: its parameter elements go into the program store. 0; 1 when the file
  // holds a text that the program's Latin-1 cannot (the store then stays as it was).
  [[nodiscard]] virtual int32_t Read(const sk::xml::Node &root) = 0;
};
// nullptr: only the parameter form.
void SetProgramFileForm(ProgramFileForm *form);

// The parametrisation tab's parts of the parameter file: text controls 12 (hw) and 13 (min) and the
// controller-id table 16. Registered by the window; on the command line there is none, the texts count
// as empty and the table as having no rows, and reading leaves them alone.
class ParaFileTabView {
public:
  virtual ~ParaFileTabView() = default;
  virtual std::string HwText() = 0;
  virtual std::string MinText() = 0;
  virtual std::vector<uint32_t> ControllerIds() = 0; // rows top to bottom
  // none: the control's default value
  virtual void SetHwText(const std::optional<std::string> &text) = 0;
  virtual void SetMinText(const std::optional<std::string> &text) = 0;
  virtual void SetControllerIds(const std::vector<uint32_t> &ids) = 0;
};
void SetParaFileTabView(ParaFileTabView *view);

// 0 written; 1 no file name; 2 the save dialog was cancelled; 3 parameter form with an empty list;
// otherwise the failing open (1) or the negative result of the failing write, close or scrambling.
// Without a name the save dialog asks; "-" writes to standard output.
[[nodiscard]] int32_t WriteXML(const std::optional<std::string> &name = std::nullopt);
// 0 read; 1 the file did not load, or held no usable parameter or a text that Latin-1 cannot hold
// (list and header then stay as they were); 2 the load dialog was cancelled.
[[nodiscard]] int32_t ReadXML(const std::optional<std::string> &name = std::nullopt);
// Only the header of a parameter file, whatever its parameters: 0 read; 1 the file did not load; 2 the
// load dialog was cancelled. The parameter list does not change.
[[nodiscard]] int32_t ReadXMLInfo(const std::optional<std::string> &name = std::nullopt);

// 0 with filenamexml set; 1 cancelled or empty. Without a name the load dialog asks.
[[nodiscard]] int32_t LoadFile(const std::optional<std::string> &name = std::nullopt);
// The save dialog: 0 with filenamexml set; 1 cancelled or empty.
[[nodiscard]] int32_t SelectXMLFile();

// The parameter form's text, with "\n" line ends.
[[nodiscard]] int32_t writeParaListXML(const TextWrite &write);
// The root's version, editor, serial and date into the header; in window mode the tab's texts and
// controller ids. 0; 1 when one of those texts holds a character Latin-1 cannot hold: nothing changes.
[[nodiscard]] int32_t ReadInfoFromXML(const sk::xml::Node &root);
// Every parameter element below the root, in document order, into the parameter list. 0; 1 when an
// ncode is not a parameter number, a value is longer than PARA_VALUE_MAX or holds a character Latin-1
// cannot hold, or the file holds more than the list can take: the list is then left as it was.
[[nodiscard]] int32_t ReadParameterFromXML(const sk::xml::Node &root);

// Tells the user that the text `what` names (an attribute, a parameter number) holds a character that
// Latin-1, and so the controller and the files, cannot hold.
void ShowTextBeyondLatin1(const std::string &what, const sk::xml::Latin1Error &error);

// Shows the parse error's report; returns 0.
int32_t PrintXMLError(const sk::xml::Document &document);
// The report text, at most 999 characters.
std::string FormatXMLError(const sk::xml::ParseError &error);

// The value of the hexadecimal number at the start of the text, or -1 when a letter other than a to f
// comes first.
int32_t StrToHex(const char *text);
// 1 when the whole text is a hexadecimal number (a leading "-" allowed), else 0.
int32_t CheckHex(const char *text);

// A name counts as scrambled when it ends in ".par" (any case) after at least one character.
bool IsScrambledName(std::string_view name);
