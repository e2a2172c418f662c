#pragma once
// How a panel makes, refreshes and reads back a control: one adapter per kind of control, so that a
// new kind is one new adapter. The panel keeps the layout, the focus and the input.
#include <QColor>
#include <QRect>
#include <QString>

#include <optional>
#include <string>

#include "platform/ui/runtime/ui.h"

class QWidget;

namespace ui {

// What an adapter asks of the panel that holds its control.
class ControlHost {
public:
  virtual ~ControlHost() = default;
  virtual int Panel() const = 0;
  // The widget that the control's widgets are made on.
  virtual QWidget *Surface() = 0;
  // True while the panel copies the program's values into its widgets: no user events then.
  virtual bool Syncing() const = 0;
  // Tells the program of what the user did (nothing while syncing).
  virtual void Commit(int control, int event, int data1 = 0, int data2 = 0) = 0;
  // The user changed a field: refreshes leave it alone until it is committed or left.
  virtual void MarkEdited(int control) = 0;
  // Return in a field.
  virtual void CommitEdit(int control) = 0;
  // The panel follows the widget's focus for the control (edits, got and lost focus).
  virtual void WatchFocus(QWidget *widget, int control) = 0;
  // A label beside the control that dims and hides with it and shows its ATTR_LABEL_TEXT.
  virtual void AddCaption(int control, QWidget *label) = 0;
  // Copies the model in again once the window's current event is done.
  virtual void SyncLater(int control) = 0;
};

// What a refresh brings along besides the model.
struct SyncState {
  unsigned changes = 0;     // bits of 1 << Change
  bool beingEdited = false; // the user's field: its text stays
  QString style;            // the text colours and font the program set, as a style sheet
  bool dimmed = false;
};

class ControlAdapter {
public:
  virtual ~ControlAdapter() = default;
  // Makes the control's widget on the host's surface.
  virtual QWidget *Create(const ControlDescription &control, ControlHost &host) const = 0;
  // True when the control's label is drawn above it.
  virtual bool Captioned() const { return false; }
  // Puts the widget where the resource places the control.
  virtual void Place(QWidget *widget, const QRect &box) const;
  // Copies the model into the widget.
  virtual void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const = 0;
  // Takes the user's value from the widget into the model (a field the user edited).
  virtual void TakeValue(QWidget *widget, ControlModel &model) const;
};

const ControlAdapter &AdapterFor(ControlKind kind);

// The property that names a panel's widget by its handle (the pages of a tab control are panels).
inline constexpr char kPanelHandleProperty[] = "panelHandle";

// Shared by the adapters.
QString Text(const std::string &latin1);
std::string Latin1(const QString &text);
// What the user typed as the program's Latin-1, or none when it holds a character Latin-1 cannot hold:
// the user is then told which, of which field (its label, and `where` within it when given), and the
// caller leaves the control's value as it was, since a '?' in its place would reach the controller.
std::optional<std::string> UserLatin1(const QString &text, int panel, int control,
                                      const std::string &where = {});
QColor ToQColor(int64_t rgb);
int IntAttribute(const ControlModel &model, int attribute, int fallback);
// The control shows a value and takes no input.
bool Indicator(const ControlModel &model);
constexpr unsigned Bit(Change change) {
  return 1u << static_cast<unsigned>(change);
}

} // namespace ui
