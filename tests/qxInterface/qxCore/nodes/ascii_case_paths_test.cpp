// Node data keeps its paths in a locale that maps 'i' and 'I' to other
// bytes: events, nodes and settings elements lower-case paths by ASCII rules.
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/turkish_locale.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace qorvex {
namespace {

using test::LocaleCase;

class NodePathsInTurkishLocale : public test::TurkishLocaleTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(NodePathsInTurkishLocale, MapAsInTheCLocale) { EXPECT_EQ(GetParam().result(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Paths, NodePathsInTurkishLocale,
    ::testing::Values(
        LocaleCase{"EventPathIsLowerCased",
                   [] {
                     QXEvent event{};
                     std::strcpy(event.path, "/DEV1/SIGINS/0/SAMPLE");
                     return eventPathLowerCase(event);
                   },
                   "/dev1/sigins/0/sample"},
        LocaleCase{"NodePathIsLowerCased",
                   [] {
                     QxNodeNone node;
                     node.setPath("/DEV1/SIGINS/0/SAMPLE");
                     return node.path();
                   },
                   "/dev1/sigins/0/sample"},
        LocaleCase{"ListedPathNamesItsSettingsElement",
                   [] { return listedPathToElementPath("/DEV1/SIGINS/0/RANGE", "DEV1").value_or("none"); },
                   "sigins.ch0.range"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
