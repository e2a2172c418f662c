#pragma once
// The output channels of command-line mode: progress on standard output unless "--quiet", errors on
// standard error, and the data that an action asks for on standard output always. Texts are written
// as they are: a "%" in them has no special meaning.
#include <string_view>

void BatchProgress(std::string_view text);
void BatchError(std::string_view text);
void BatchData(std::string_view text);

// Texts inside the program are Latin-1; with a UTF-8 terminal they are converted on the way out.
void SetBatchOutputUtf8(bool utf8);
