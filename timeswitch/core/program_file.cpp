#include "timeswitch/core/program_file.h"

#include <cctype>
#include <cstdio>

#include "protocol/file_ui.h"
#include "timeswitch/core/program_store.h"

uint8_t ubAmountProgLoadedG = 0;

namespace {

constexpr size_t kTimeSwitchElements = LOGIC_CHANNEL_COUNT + PRG_POSITION_COUNT + 1;
constexpr const char *kLineEnd = "\r\n";

std::string ParameterLine(ParaNumber number, const std::string &value) {
  char ncode[16];
  std::snprintf(ncode, sizeof ncode, "%04x", static_cast<unsigned>(number));
  return std::string("    <parameter ncode=\"") + ncode + "\" pdef=\"" + sk::xml::EscapeAttribute(value) +
         "\" />" + kLineEnd;
}

// The hexadecimal number at the start of a text: letters and digits count, the first other character
// ends it; a letter beyond f makes it -1. Wraps in 32 bits.
int32_t HexNumber(const std::string &text) {
  uint32_t result = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      break;
    }
    const int digit = std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10;
    if (digit > 15) {
      return -1;
    }
    result = result * 16u + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(result);
}

} // namespace

int32_t writePrgListXML(const XmlWrite &write, const std::string &controllerVersion,
                        const std::string &date) {
  std::string header =
      std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>") + kLineEnd;
  header += "<parameterlist version=\"" + sk::xml::EscapeAttribute(controllerVersion) + "\" date=\"" +
            sk::xml::EscapeAttribute(date) + "\">" + kLineEnd;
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

std::string ReadPrgFromXML(const sk::xml::Node &root) {
  const auto elements = root.Descendants("parameter");
  if (elements.size() > kTimeSwitchElements) {
    ShowFileMessage(FileMessage::kNotice,
                    "Parameters which are not belonging to Timeswitch will be discarded!");
  }
  int prg = -1;
  int position = 0; // the element's place since its program's 0xC10 element
  bool programSeen = false;
  for (const sk::xml::Node &element : elements) {
    const int32_t number = HexNumber(element.AttributeOr("ncode"));
    if (number == -1) {
      ShowFileMessage(FileMessage::kError, "Malformed hex-number in file!\n");
      break;
    }
    const std::string value = element.AttributeOr("pdef");
    if (number == TS_PRG_SELECTOR ||
        (number > TS_PRG_SELECTOR && number <= PrgFieldNumber(9) && programSeen)) {
      programSeen = true;
      if (number == TS_PRG_SELECTOR) {
        ++prg;
        position = 0;
      }
      ParaEntry entry{};
      if (!GetParaFromPrgList(&entry, prg, position)) {
        ShowFileMessage(FileMessage::kError, "Program numbers invalid!\n");
        break;
      }
      // The entry keeps its fixed number: the field is known by its place, whatever number it carries.
      SetParaInPrgList(prg, position, ParaValueText(entry), 0);
      SetIPrgStrVal(prg, position, value, false);
    } else if (number >= TS_LOGIC_CHANNEL_A && number <= TS_LOGIC_CHANNEL_D) {
      SetParaLogicChannel(MakeParaEntry(number, value));
    } else if (number == TS_ACTIVATION) {
      SetParaTimeSwitchActivation(MakeParaEntry(number, value));
    }
    ++position;
  }
  ubAmountProgLoadedG = static_cast<uint8_t>(prg + 1);
  return root.AttributeOr("version");
}
