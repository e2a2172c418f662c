#pragma once
// One loaded panel as Qt widgets, laid out by the geometry of its description.
#include <QWidget>

#include <map>
#include <set>
#include <vector>

#include "platform/ui/controls/control_adapter.h"
#include "platform/ui/runtime/ui.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace ui {

class PanelScroller;

class PanelWidget final : public QWidget, public PanelView, private ControlHost {
public:
  explicit PanelWidget(int panel);
  ~PanelWidget() override;

  void Refresh(int control, unsigned changes) override;
  void PanelChanged() override;

  int Handle() const { return mPanel; }
  QWidget *ControlWidget(int control) const;

protected:
  bool event(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  class InputRouter;
  int ControlOf(QWidget *widget) const; // 0: not a control of this panel
  void CloseByUser();                   // close box or Esc: the panel's close control, or EVENT_CLOSE
  void CentreOver(QWidget *host);
  bool RouteKey(QWidget *target, const QKeyEvent &key);
  void RouteDoubleClick(QWidget *target, const QMouseEvent &mouse);
  QWidget *Create(const ControlDescription &control);
  void Sync(int control, unsigned changes);
  // What the controls' adapters ask of their panel.
  int Panel() const override { return mPanel; }
  QWidget *Surface() override { return this; }
  bool Syncing() const override { return mSyncing; }
  void Commit(int control, int event, int data1 = 0, int data2 = 0) override;
  void MarkEdited(int control) override;
  void WatchFocus(QWidget *widget, int control) override;
  void AddCaption(int control, QWidget *label) override;
  void SyncLater(int control) override;
  void OrderTabs(const std::vector<ControlDescription> &controls);
  void FitTabs();
  void FitWindowToScreen();
  // A field that has the focus is the user's: refreshes leave it alone until it is committed or left.
  bool BeingEdited(int control) const;
  void TakeWidgetValue(int control);
  void CommitEdit(int control) override; // Return, or a changed text left

  const int mPanel;
  QSize mDesignSize;                  // the panel's size in the resource
  std::map<int, QWidget *> mWidgets;  // owned by Qt (children of this panel)
  std::map<int, QWidget *> mCaptions; // labels drawn beside input controls
  std::map<QObject *, int> mFocusWatch;
  PanelScroller *mScroller = nullptr; // owned by Qt (a child of this panel)
  bool mHasTabs = false;              // holds a tab control: the window fits itself and does not scroll
  bool mSyncing = false;              // set while the program's values are copied in: no events then
  std::set<int> mEditing;             // fields with the focus that refreshes must not touch
  std::set<int> mEdited;              // fields the user changed since the focus came or the last commit
};

} // namespace ui
