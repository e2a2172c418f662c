#pragma once
// The file types of a file dialog: "*.xml;*.par" as the dialog lists them, and the type's extension
// added to a name chosen for saving that has none, so that a later load's filter shows the file.
#include <QString>

#include <string>

namespace ui {

// Loading: one entry with every type ("*.xml *.par (*.xml *.par)"). Saving: one entry a type, so the
// user chooses the type ("*.xml (*.xml);;*.par (*.par)").
QString DialogFilter(const std::string &filter, bool save);
// The path with the extension of the chosen entry ("*.par (*.par)" -> ".par") when its name has none;
// as it is otherwise, or when the entry names no single extension.
QString WithChosenExtension(const QString &path, const QString &chosenFilter);

} // namespace ui
