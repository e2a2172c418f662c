// What the user types into a field goes to the program as Latin-1: a character that Latin-1 cannot hold
// is refused with a message naming it and the field, and the field's value stays as it was, never a '?'.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "tests/platform_ui/interface_per_suite.h"
#include "tests/support/offscreen_panels.h"

namespace ui {
namespace {

using sk::test::Pump;
using sk::test::Widget;

// The panel description written to MainGUI.uir before each test: two string fields (13 masked as a
// password), a text box and a canvas on panel 1, and a one-column table on panel 2 that becomes a
// tab page of the canvas. Panel 1's title is the title that every refusal message in these tests
// carries.
constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Servicekit" width="600" height="500">
    <control number="11" kind="string" label="Editor" x="150" y="30" width="200" height="24" callback="Note"/>
    <control number="13" kind="string" label="Password" x="370" y="30" width="80" height="24" password="1"/>
    <control number="12" kind="textbox" label="Notes" x="150" y="70" width="200" height="40" callback="Note"/>
    <control number="23" kind="canvas" x="10" y="120" width="580" height="370"/>
  </panel>
  <panel number="2" title="Parametrisation" width="560" height="340">
    <control number="6" kind="table" label="Parameters" x="10" y="28" width="300" height="200" columns="Value" callback="Note"/>
  </panel>
</uir>)";

// Cleared in SetUp and again after the typing that builds up a value, so a test can check that a
// refused character produced no event.
std::vector<int> gEvents; // the controls' events, in order

// Registered under the name "Note" in SetUp; keeps only value-changed and commit events and
// returns 0, so no event is swallowed.
int Note(int, int, int event, void *, int, int) {
  if (event == EVENT_VAL_CHANGED || event == EVENT_COMMIT) {
    gEvents.push_back(event);
  }
  return 0;
}

class Latin1Fields : public InterfacePerSuite {
protected:
  void SetUp() override {
    gEvents.clear();
    // The file is written before LoadPanel reads it, so every test starts from the same
    // description.
    std::ofstream("MainGUI.uir") << kUir;
    RegisterCtrlCallback("Note", Note);
    // No dialog opens: each request is recorded as "title|message" and answered with a default
    // PopupAnswer, so a refusal shows up in popups_ without blocking the test.
    SetPopupResponder([this](const PopupRequest &request) {
      popups_.push_back(request.title + "|" + request.message);
      return PopupAnswer{};
    });
    main_ = LoadPanel(0, "MainGUI.uir", 1);
    ASSERT_GT(main_, 0) << LastLoadError();
    // Canvas 23 becomes a tab control, and panel 2 is loaded as its page with its handle stored in
    // page_; the table test needs that page.
    tab_ = EasyTab_ConvertFromCanvas(main_, 23);
    ASSERT_EQ(EasyTab_LoadPanels(main_, tab_, "MainGUI.uir", {{2, &page_}}), UI_OK);
    DisplayPanel(main_);
    // Lets the window show and handle queued work before any typing.
    Pump();
  }
  void TearDown() override {
    DiscardPanel(main_);
    // Reset because the recording lambda captures this fixture and must not be called once it is
    // gone.
    SetPopupResponder(nullptr);
  }
  // Sends a single key press that carries only text, with an unknown key code, straight to the
  // widget, as typing one character would.
  static void Type(QWidget *target, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
  // Reads the value the program holds, in Latin-1 bytes, not what the widget shows; a nonzero
  // result fails the test, and the empty string is returned.
  std::string Value(int panel, int control) {
    std::string value;
    EXPECT_EQ(GetCtrlVal(panel, control, value), 0);
    return value;
  }

  std::vector<std::string> popups_; // title|message
  int main_ = 0;
  int page_ = 0;
  int tab_ = 0;
};

TEST_F(Latin1Fields, AStringFieldTakesLatin1AndRefusesWhatLatin1CannotHold) {
  auto *field = Widget<QLineEdit>(main_, 11);
  ASSERT_NE(field, nullptr);
  field->setFocus();
  Type(field, "M");
  Type(field, QString::fromUtf8("\xC3\xA9")); // é is Latin-1
  // In Latin-1, é is the single byte 0xE9.
  EXPECT_EQ(Value(main_, 11), "M\xE9");
  EXPECT_TRUE(popups_.empty());
  // Drops the events of the accepted typing, so only what the refused character causes is checked
  // below.
  gEvents.clear();

  // The message shows the text as it would have become, with the refused character written as
  // <U+20AC> and the rest in Latin-1 bytes.
  Type(field, QString::fromUtf8("\xE2\x82\xAC"));
  EXPECT_EQ(popups_,
            std::vector<std::string>{
                "Servicekit|Editor: The character U+20AC of \"M\xE9<U+20AC>\" has no ISO-8859-1 form.\n"});
  EXPECT_EQ(field->text(), QString::fromUtf8("M\xC3\xA9")) << "the field shows the value it keeps";
  EXPECT_EQ(Value(main_, 11), "M\xE9");
  EXPECT_TRUE(gEvents.empty()) << "no change reaches the program";

  // Within the text: the cursor stays where the refused character went in, and typing goes on there.
  field->setCursorPosition(1);
  // With the cursor at 1, the refused character would have gone in between M and é, as the message
  // shows.
  Type(field, QString::fromUtf8("\xC5\x81"));
  EXPECT_EQ(popups_.back(),
            "Servicekit|Editor: The character U+0141 of \"M<U+0141>\xE9\" has no ISO-8859-1 form.\n");
  EXPECT_EQ(field->cursorPosition(), 1);
  // Typing goes on at position 1 and gives "Mx\xE9"; popups_ still holds only the two refusals.
  Type(field, "x");
  EXPECT_EQ(Value(main_, 11), "Mx\xE9");
  EXPECT_EQ(popups_.size(), 2u);
}

// The message shows a password as its field does: nothing but the character that cannot be held.
TEST_F(Latin1Fields, APasswordIsNotShownInTheMessage) {
  auto *field = Widget<QLineEdit>(main_, 13);
  ASSERT_NE(field, nullptr);
  field->setFocus();
  Type(field, "s");
  Type(field, QString::fromUtf8("\xC3\xA9"));
  Type(field, QString::fromUtf8("\xE2\x82\xAC"));
  // The existing text "s\xE9" appears as two asterisks, as in the masked field, while the refused
  // character is still named.
  EXPECT_EQ(popups_,
            std::vector<std::string>{"Servicekit|Password: The character U+20AC of \"**<U+20AC>\" has no "
                                     "ISO-8859-1 form.\n"});
  EXPECT_EQ(Value(main_, 13), "s\xE9");
}

TEST_F(Latin1Fields, ATableCellKeepsItsValueWhenTheTextCannotBeHeld) {
  // One row is added and labelled P.001; the message names the field as the table's label followed
  // by that row label.
  InsertTableRows(page_, 6, -1, 1);
  SetTableRowLabel(page_, 6, 1, "P.001");
  // Cells are addressed as {column, row} from 1, so {1, 1} is the widget's item (0, 0).
  SetTableCellVal(page_, 6, {1, 1}, std::string("10"));
  SetActiveTableCell(page_, 6, {1, 1});
  // The page has to be the active tab so that the table is shown and can take the focus for an
  // edit.
  EasyTab_SetActivePanel(main_, tab_, page_);
  Pump();
  auto *table = Widget<QTableWidget>(page_, 6);
  ASSERT_NE(table, nullptr);
  // Opens the cell editor with F2, replaces its text and ends the edit with Return, pumping after
  // each step so the editor can open and close.
  const auto edit = [&](const QString &text) {
    table->setFocus();
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(table, &f2);
    Pump();
    auto *editor = table->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(editor, &enter);
    Pump();
  };
  const auto cell = [&] {
    ui::Value value;
    EXPECT_EQ(GetTableCellVal(page_, 6, {1, 1}, value), 0);
    return ValueAsText(value);
  };

  // The refused edit leaves both the held value "10" and the widget item, and raises neither
  // value-changed nor commit.
  edit(QString::fromUtf8("5 \xE2\x82\xAC"));
  EXPECT_EQ(popups_, std::vector<std::string>{"Servicekit|Parameters P.001: The character U+20AC of \"5 "
                                              "<U+20AC>\" has no ISO-8859-1 form.\n"});
  EXPECT_EQ(cell(), "10");
  EXPECT_EQ(table->item(0, 0)->text(), "10");
  EXPECT_TRUE(gEvents.empty()) << "nothing committed";

  // An edit that Latin-1 can hold is taken over: the value becomes "caf\xE9", no new popup
  // appears, and value-changed then commit reach the callback in that order.
  edit(QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(cell(), "caf\xE9");
  EXPECT_EQ(popups_.size(), 1u);
  EXPECT_EQ(gEvents, (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
}

TEST_F(Latin1Fields, ATextBoxKeepsItsTextWhenTheTextCannotBeHeld) {
  auto *box = Widget<QPlainTextEdit>(main_, 12);
  ASSERT_NE(box, nullptr);
  // insertPlainText changes the box without any key event; the held value must still follow it.
  box->insertPlainText(QString::fromUtf8("\xC3\xA4"));
  EXPECT_EQ(Value(main_, 12), "\xE4");
  gEvents.clear();
  // A character outside the 16-bit range is refused too, and the message names it by its full code
  // point.
  box->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(popups_,
            std::vector<std::string>{
                "Servicekit|Notes: The character U+1F600 of \"\xE4<U+1F600>\" has no ISO-8859-1 form.\n"});
  // The box's text goes back to its one character, and the held value is unchanged.
  EXPECT_EQ(box->toPlainText(), QString::fromUtf8("\xC3\xA4"));
  EXPECT_EQ(Value(main_, 12), "\xE4");
  EXPECT_TRUE(gEvents.empty());
}

} // namespace
} // namespace ui
