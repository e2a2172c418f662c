/*
 * Turns system error numbers, workbook errors and unreadable-file problems into the status texts
 * and problem rows a conversion run shows. FileErrorStatus folds errno values into a few user
 * texts, and its two-argument form adds the path and strerror's reason. WorkbookErrorStatus uses
 * that form whenever the workbook error carries a system number.
 */
#include "logconv/core/conversion_status.h"

#include <cerrno>
#include <cstring>

namespace sk::logconv {

std::string FileErrorStatus(int systemError) {
  switch (systemError) {
  case ENOSPC:
  case EDQUOT:
    return "The Harddisk is full.";
  case EACCES:
  case EPERM:
  case EROFS:
    return "Access denied.";
  case ENOMEM:
    return "Insufficient memory to complete the operation.";
  // Any other number, 0 included, gets the general I/O text.
  default:
    return "A general I/O error occurred.";
  }
}

std::string FileErrorStatus(int systemError, const std::string &path) {
  // An error number of 0 is described with EIO's reason.
  return FileErrorStatus(systemError) + "\n" + path + ": " +
         std::strerror(systemError != 0 ? systemError : EIO);
}

std::string WorkbookErrorStatus(const sk::workbook::WorkbookError &error, const std::string &path) {
  if (error.systemError != 0) {
    return FileErrorStatus(error.systemError, path);
  }
  // There is no system cause here, so the library's own message follows the path.
  return std::string(kInternalError) + "\n" + path + ": " + error.what;
}

EventRow ProblemRow(const LogEvent &last, const std::string &what, const char *message) {
  const std::string stamp = FormatDateTimeText(260, last.date, last.time, ',');
  EventRow row;
  // row[1] takes the text after the comma without its last character. With no comma, the whole
  // stamp is the date and the time stays empty.
  const std::size_t comma = stamp.find(',');
  row[0] = stamp.substr(0, comma);
  row[1] = comma == std::string::npos ? std::string() : stamp.substr(comma + 1, stamp.size() - comma - 2);
  row[8] = what + message;
  return row;
}

const char *ProblemReason(FileProblem problem) {
  switch (problem) {
  case FileProblem::NotRegular:
    return "not a regular file";
  case FileProblem::Outside:
    return "a link out of its folder";
  case FileProblem::TooLarge:
    // TooLarge shows the system's file-too-large text.
    return std::strerror(EFBIG);
  case FileProblem::None:
  case FileProblem::Missing:
    break;
  }
  // None and Missing both fall through to the missing-file reason.
  return std::strerror(ENOENT);
}

const char *ProblemMessage(FileProblem problem) {
  switch (problem) {
  case FileProblem::NotRegular:
    return asbNotRegularMsgC;
  case FileProblem::Outside:
    return asbOutsideMsgC;
  case FileProblem::TooLarge:
    return asbTooLargeMsgC;
  case FileProblem::None:
  case FileProblem::Missing:
    break;
  }
  // None and Missing get the missing-file message.
  return asbMissingMsgC;
}

} // namespace sk::logconv
