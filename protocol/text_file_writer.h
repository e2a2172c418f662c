#pragma once
// The program's text files (settings, parameter and program files, report): each "\n" goes out as the
// system's line end CR LF, a file replaces its target only when complete (ReplacingFile), and the
// name "-" stands for standard output, which stays open.
#include <string>
#include <string_view>

// The declaration line that the program's XML files begin with.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n";

// Each line end of the text as CR LF.
std::string WithSystemLineEnds(std::string_view text);

// The bytes to the named target in one go: 0; 1 when the target cannot be created; otherwise the
// negative error of the failing write or close. The old file stays on any failure.
[[nodiscard]] int WriteWholeFile(const std::string &name, std::string_view bytes);
// The same for a text, with its line ends made CR LF.
[[nodiscard]] int WriteTextFile(const std::string &name, std::string_view text);

// Why this thread's last write failed, for the user beside the program's error number: the file and
// the system's reason ("/home/u/set.xml: Permission denied"); empty after a write that succeeded.
std::string LastWriteFailureText();
// The same as a line of its own (" /home/u/set.xml: Permission denied\n"), or empty (Linux addition).
std::string WriteFailureLine();
// Forgets the last failure, before a save that may fail before any write.
void ForgetWriteFailure();
