/*
 * Turns a pattern list such as "*.xml;*.par" into a Qt file-dialog filter string, and appends the
 * chosen filter's extension to a save path that has none.
 */
#include "platform/ui/file_types.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace ui {

QString DialogFilter(const std::string &filter, bool save) {
  const QString given = QString::fromLatin1(filter.data(), static_cast<qsizetype>(filter.size()));
  QStringList patterns;
  // Semicolons and spaces both separate patterns; empty pieces are skipped.
  for (const QString &pattern : given.split(QRegularExpression("[; ]"), Qt::SkipEmptyParts)) {
    patterns << pattern.trimmed();
  }
  if (patterns.isEmpty()) {
    patterns << "*";
  }
  if (!save) {
    return QString("%1 (%1)").arg(patterns.join(' '));
  }
  QStringList entries;
  for (const QString &pattern : patterns) {
    entries << QString("%1 (%1)").arg(pattern);
  }
  return entries.join(";;");
}

QString WithChosenExtension(const QString &path, const QString &chosenFilter) {
  // Matches only an entry of one pattern with one alphanumeric extension, the form the save filter
  // builds; a combined load entry leaves the path unchanged.
  static const QRegularExpression kOneExtension(R"(^\*(\.[A-Za-z0-9]+) \(\*\.[A-Za-z0-9]+\)$)");
  const auto match = kOneExtension.match(chosenFilter.trimmed());
  // A path that already has a suffix keeps it: "a.txt" under "*.par (*.par)" stays "a.txt".
  if (path.isEmpty() || !match.hasMatch() || !QFileInfo(path).suffix().isEmpty()) {
    return path;
  }
  return path + match.captured(1);
}

} // namespace ui
