// The save dialog's file types: one entry a type, and the chosen type's extension added to a name
// typed without one, so that the load dialog's filter shows what was saved.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/file_types.h"

namespace ui {
namespace {

// The name becomes the suffix of the test name through the lambda below, so it must be unique and
// made of identifier characters.
struct FilterCase {
  std::string name;
  std::string filter;
  bool save;
  QString expected;
};

class DialogFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DialogFilters, ListTheTypes) {
  EXPECT_EQ(DialogFilter(GetParam().filter, GetParam().save), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DialogFilters,
    ::testing::Values(FilterCase{"LoadShowsEveryType", "*.xml;*.par", false, "*.xml *.par (*.xml *.par)"},
                      FilterCase{"SaveChoosesAType", "*.xml;*.par", true, "*.xml (*.xml);;*.par (*.par)"},
                      FilterCase{"Report", "*.txt", true, "*.txt (*.txt)"},
                      FilterCase{"None", "", true, "* (*)"}),
    [](const auto &info) { return info.param.name; });

// The chosen filter is the dialog entry the user picked, with its pattern in parentheses.
struct ExtensionCase {
  std::string name;
  QString path;
  QString chosenFilter;
  QString expected;
};

class ChosenExtensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ChosenExtensions, AreAddedOnlyWhereTheNameHasNone) {
  EXPECT_EQ(WithChosenExtension(GetParam().path, GetParam().chosenFilter), GetParam().expected);
}

// The extension is added only when the last path element has no dot. A dot in a folder such as
// v1.2 does not count. The patterns "*" and an empty filter add no extension.
INSTANTIATE_TEST_SUITE_P(
    Names, ChosenExtensions,
    ::testing::Values(ExtensionCase{"Xml", "/work/set", "*.xml (*.xml)", "/work/set.xml"},
                      ExtensionCase{"Par", "/work/set", "*.par (*.par)", "/work/set.par"},
                      ExtensionCase{"Report", "/work/report", "*.txt (*.txt)", "/work/report.txt"},
                      ExtensionCase{"TypedExtensionStays", "/work/set.par", "*.xml (*.xml)", "/work/set.par"},
                      ExtensionCase{"DotInTheFolderOnly", "/work/v1.2/set", "*.xml (*.xml)",
                                    "/work/v1.2/set.xml"},
                      ExtensionCase{"AnyFileTypeAddsNothing", "/work/set", "* (*)", "/work/set"},
                      ExtensionCase{"NoFilterAddsNothing", "/work/set", "", "/work/set"}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace ui
