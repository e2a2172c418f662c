/*
 * Saves and loads the time-switch data as an XML parameter list. writePrgListXML sends a header,
 * the logic channels, every field of every program and the activation through the caller's write
 * function, and stops at the first negative result. ReadPrgFromXML walks the parameter elements
 * twice through ReadElements: first a pass that changes nothing and only checks that each used
 * text fits Latin-1, then a pass that stores the values. ProgramForm hands both to the file code
 * once RegisterProgramFileForm has run, and is active only while the time-switch flag is set.
 */
#include "timeswitch/core/program_file.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ctr_link.h"
#include "protocol/file_ui.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/text_file_writer.h"
#include "timeswitch/core/program_store.h"

namespace {

// One element per logic channel, one per program position and one for the activation; a file with
// more elements than this carries other parameters.
constexpr size_t kTimeSwitchElements = LOGIC_CHANNEL_COUNT + PRG_POSITION_COUNT + 1;
constexpr const char *kLineEnd = "\n";

std::string ParameterLine(ParaNumber number, const std::string &value) {
  char ncode[16];
  // Four zero-padded lowercase hex digits, so number 0x1A becomes "001a".
  std::snprintf(ncode, sizeof ncode, "%04x", static_cast<unsigned>(number));
  return std::string("    <parameter ncode=\"") + ncode + "\" pdef=\"" + sk::xml::EscapeAttribute(value) +
         "\" />" + kLineEnd;
}

} // namespace

int32_t writePrgListXML(const TextWrite &write) {
  std::string header(kXmlDeclaration);
  header += "<parameterlist version=\"" + sk::xml::EscapeAttribute(Link().Data().info_version_ctr) +
            "\" date=\"" + sk::xml::EscapeAttribute(Files().date) + "\">" + kLineEnd;
  // Each write's result is checked and a negative one is returned at once, so the output ends
  // where the failing write was.
  if (const int r = write(header); r < 0) {
    return r;
  }
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    const ParaEntry channel = GetParaLogicChannel(i);
    if (const int r = write(ParameterLine(channel.id, ParaValueText(channel))); r < 0) {
      return r;
    }
  }
  for (int p = 0; p < PRG_COUNT; ++p) {
    // Field 0, the program selector, is written as well; the entry's number comes from the program
    // list and the text from the tab's stored string.
    for (int f = 0; f < PRG_FIELD_COUNT; ++f) {
      ParaEntry entry{};
      GetParaFromPrgList(&entry, p, f);
      if (const int r = write(ParameterLine(entry.id, GetIPrgStrVal(p, f))); r < 0) {
        return r;
      }
    }
  }
  const ParaEntry activation = GetParaTimeSwitchActivation();
  if (const int r = write(ParameterLine(activation.id, ParaValueText(activation))); r < 0) {
    return r;
  }
  const int r = write(std::string("</parameterlist> ") + kLineEnd);
  return r < 0 ? r : 0;
}

namespace {

// Reads the elements in document order into the store and Para. With apply false it changes nothing
// and says nothing of numbers: it only finds a value that the reading would take and Latin-1 cannot
// hold, tells the user and returns false.
bool ReadElements(const std::vector<sk::xml::Node> &elements, bool apply) {
  // Starts at -1 so that the first selector element makes it 0, the first program.
  int prg = -1;
  int position = 0; // the element's place since its program's 0xC10 element
  bool programSeen = false;
  for (const sk::xml::Node &element : elements) {
    const int32_t number = StrToHex(element.AttributeOr("ncode").c_str());
    if (number == -1) {
      if (apply) {
        ShowFileMessage(FileMessage::kError, "Malformed hex-number in file!\n");
      }
      break;
    }
    // A number in the program range counts only after a selector has been seen; before that it is
    // neither stored nor checked.
    const bool program =
        number == TS_PRG_SELECTOR || (number > TS_PRG_SELECTOR && number <= PrgFieldNumber(9) && programSeen);
    const bool channel = number >= TS_LOGIC_CHANNEL_A && number <= TS_LOGIC_CHANNEL_D;
    std::string value;
    // Only texts the reading would use are checked for Latin-1; any other element's pdef is never
    // read.
    if (program || channel || number == TS_ACTIVATION) {
      sk::xml::Latin1Text text = element.AttributeLatin1("pdef");
      if (text.error) {
        ShowTextBeyondLatin1(FormatParaNumber(number), *text.error);
        return false;
      }
      value = std::move(text.latin1);
    }
    if (program) {
      programSeen = true;
      if (number == TS_PRG_SELECTOR) {
        ++prg;
        position = 0;
      }
      ParaEntry entry{};
      // Fails when prg or position lies beyond the list; the loop then stops, elements already
      // applied stay, and the function still returns true.
      if (!GetParaFromPrgList(&entry, prg, position)) {
        if (apply) {
          ShowFileMessage(FileMessage::kError, "Program numbers invalid!\n");
        }
        break;
      }
      if (apply) {
        // The entry keeps its fixed number: the field is known by its place, whatever number it carries.
        SetParaInPrgList(prg, position, ParaValueText(entry), 0);
        SetIPrgStrVal(prg, position, value, false);
      }
    } else if (channel && apply) {
      SetParaLogicChannel(MakeParaEntry(number, value));
    } else if (number == TS_ACTIVATION && apply) {
      SetParaTimeSwitchActivation(MakeParaEntry(number, value));
    }
    // Every element advances position, whatever its kind.
    ++position;
  }
  if (apply) {
    // Number of selectors seen: with none, prg + 1 gives 0.
    Ts().ubAmountProgLoadedG = static_cast<uint8_t>(prg + 1);
  }
  return true;
}

} // namespace

int32_t ReadPrgFromXML(const sk::xml::Node &root) {
  const sk::xml::Latin1Text version = root.AttributeLatin1("version");
  if (version.error) {
    ShowTextBeyondLatin1("version", *version.error);
    return 1;
  }
  const auto elements = root.Descendants("parameter");
  // Every text is checked before anything changes: a '?' would reach the controller as another value.
  if (!ReadElements(elements, false)) {
    return 1;
  }
  SetHeaderText(Files().info_version_pc, version.latin1.c_str());
  // Only a notice: the extra elements still go through the loop and are stored only if their
  // numbers match.
  if (elements.size() > kTimeSwitchElements) {
    ShowFileMessage(FileMessage::kNotice,
                    "Parameters which are not belonging to Timeswitch will be discarded!");
  }
  (void)ReadElements(elements, true);
  return 0;
}

namespace {
class ProgramForm : public ProgramFileForm {
public:
  bool IsActive() override { return GetFlagTS() != 0; }
  int32_t Write(const TextWrite &write) override { return writePrgListXML(write); }
  int32_t Read(const sk::xml::Node &root) override { return ReadPrgFromXML(root); }
};
ProgramForm gProgramForm;
} // namespace

void RegisterProgramFileForm() {
  SetProgramFileForm(&gProgramForm);
}
