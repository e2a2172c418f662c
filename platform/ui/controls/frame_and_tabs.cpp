#include <QGroupBox>
#include <QTabWidget>
#include <QVariant>

#include <algorithm>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

class Frame final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *frame = new QGroupBox(Text(control.label), host.Surface());
    frame->lower(); // under the controls it groups
    return frame;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    if (const auto label = model.GetAttribute(ATTR_LABEL_TEXT)) {
      static_cast<QGroupBox *>(widget)->setTitle(Text(ValueAsText(*label)));
    }
  }
};

int PageHandle(const QWidget *page) {
  return page == nullptr ? 0 : page->property(kPanelHandleProperty).toInt();
}

// The items are the pages: each a panel of its own, its handle the item's value.
class Tab final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *tabs = new QTabWidget(host.Surface());
    ControlHost *panel = &host;
    const int number = control.number;
    QObject::connect(tabs, &QTabWidget::currentChanged, host.Surface(), [panel, number, tabs](int index) {
      if (panel->Syncing() || index < 0) {
        return;
      }
      if (const int page = PageHandle(tabs->widget(index)); page != 0) {
        UserChangedTab(panel->Panel(), number, page);
      }
    });
    return tabs;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *tabs = static_cast<QTabWidget *>(widget);
    const auto items = model.Items();
    // Drop pages that are no longer listed (their panels stay loaded, just off the tab control).
    for (int i = tabs->count() - 1; i >= 0; --i) {
      const int page = PageHandle(tabs->widget(i));
      const bool listed = page != 0 && std::any_of(items.begin(), items.end(), [&](const ListItem &item) {
                            return ValueAsInt(item.value) == page;
                          });
      if (!listed) {
        QWidget *gone = tabs->widget(i);
        tabs->removeTab(i);
        gone->hide();
        gone->setParent(nullptr);
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      auto *page = dynamic_cast<QWidget *>(ViewOf(static_cast<int>(ValueAsInt(items[i].value))));
      if (PageHandle(page) == 0) {
        continue;
      }
      if (tabs->indexOf(page) < 0) {
        // A page larger than its tab scrolls (its own scroll bars) instead of being cut off.
        page->setMinimumSize(0, 0);
        // The tab control shows only the current page; showing a page here would lay every page over it.
        tabs->insertTab(static_cast<int>(i), page, Text(items[i].label));
      }
      tabs->setTabEnabled(tabs->indexOf(page), !items[i].dimmed);
    }
    const int active = model.GetIndex();
    if (active >= 0 && active < tabs->count()) {
      tabs->setCurrentIndex(active);
    }
  }
};

} // namespace

const ControlAdapter &FrameAdapter() {
  return OneOf<Frame>();
}

const ControlAdapter &TabAdapter() {
  return OneOf<Tab>();
}

} // namespace ui
