// The shell's rules on their own: what stays in the app, what goes to the desktop, what the app
// scheme will serve.
#include <gtest/gtest.h>

#include "shell/rules.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace veyra::shell {
namespace {

// Both checks search the raw policy text, so a change in how the policy is spelled can fail them
// even if its meaning stays the same.
TEST(ShellRules, ThePageMayConnectNowhereOutsideTheApp) {
  const std::string csp(kContentSecurityPolicy);
  // The semicolon right after 'self' makes it the sole source: "connect-src 'self' data:;" would
  // not match.
  EXPECT_NE(csp.find("connect-src 'self';"), std::string::npos) << csp;
  // The whole policy is searched, not just connect-src, so an https: source added for images, or a
  // "*" in another directive, fails here too.
  for (const char* outside : {"http:", "https:", "ws:", "wss:", "*"})
    EXPECT_EQ(csp.find(outside), std::string::npos) << outside;
}

TEST(ShellRules, OnlyTheAppOriginItselfIsInside) {
  struct Case {
    const char* url;
    bool inside;
  } cases[] = {
      {"app://veyra/index.html", true},
      {"app://veyra", true},
      {"APP://VEYRA/assets/index.js", true},
      {"app://veyra?x=1", true},
      {"app://veyra#top", true},
      {"app://veyra.evil/index.html", false},
      {"app://veyra:8080/index.html", false},
      {"app://veyraz/", false},
      {"app://other/index.html", false},
      {"https://veyra/index.html", false},
      {"about:blank", false},
      {"data:text/html,app://veyra/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_url(c.url), c.inside) << c.url;
}

TEST(ShellRules, LinkOpenerHandsOutOnlyChosenClicksOnChosenSchemes) {
  // Builds a primary-button click on a link; the modifiers default to false so that a row names
  // just the ones it tests.
  auto click = [](const char* url, bool blank, bool ctrl = false, bool shift = false) {
    Navigation n;
    n.url = url;
    n.new_window = blank;
    n.link_click = true;
    n.mouse_button = 1;
    n.ctrl = ctrl;
    n.shift = shift;
    return n;
  };
  struct Case {
    // Printed on failure in place of the URL, because several rows share one URL and differ in the
    // flags alone.
    const char* what;
    Navigation nav;
    NavDecision want;
  } cases[] = {
      {"_blank https", click("https://example.com/", true), NavDecision::OpenExternally},
      {"_blank http", click("http://example.com/", true), NavDecision::OpenExternally},
      {"_blank mailto", click("mailto:a@example.com", true), NavDecision::OpenExternally},
      {"_blank tel", click("tel:+15550100", true), NavDecision::OpenExternally},
      {"_blank upper-case scheme", click("HTTPS://example.com/", true),
       NavDecision::OpenExternally},
      {"ctrl-click", click("https://example.com/", false, true), NavDecision::OpenExternally},
      {"shift-click", click("https://example.com/", false, false, true),
       NavDecision::OpenExternally},
      {"plain click outside", click("https://example.com/", false), NavDecision::OpenExternally},
      {"plain click on a file link", click("file:///etc/passwd", false), NavDecision::Refuse},
      {"_blank file", click("file:///etc/passwd", true), NavDecision::Refuse},
      {"_blank javascript", click("javascript:alert(1)", true), NavDecision::Refuse},
      {"_blank ftp", click("ftp://example.com/", true), NavDecision::Refuse},
      {"_blank inside the app", click("app://veyra/index.html", true), NavDecision::Refuse},
      {"plain click inside", click("app://veyra/index.html", false), NavDecision::Allow},
  };
  for (const auto& c : cases) EXPECT_EQ(decide(c.nav), c.want) << c.what;

  // Not a primary-button click, or with the command/option keys: nothing leaves the app.
  Navigation middle = click("https://example.com/", true);
  // Differs from the "_blank https" row in the button alone, so the refusal can come from nothing
  // else.
  middle.mouse_button = 2;
  EXPECT_EQ(decide(middle), NavDecision::Refuse);
  Navigation scripted = click("https://example.com/", true);
  // new_window is still true here: asking for a new window is not enough without a real click on a
  // link.
  scripted.link_click = false;
  scripted.mouse_button = 0;
  EXPECT_EQ(decide(scripted), NavDecision::Refuse);
  Navigation with_alt = click("https://example.com/", true);
  with_alt.alt = true;
  EXPECT_EQ(decide(with_alt), NavDecision::Refuse);
  Navigation with_meta = click("https://example.com/", false, true);
  // The same click without this flag opens externally, so the meta key overrides ctrl.
  with_meta.meta = true;
  EXPECT_EQ(decide(with_meta), NavDecision::Refuse);
}

TEST(ShellRules, RequestPathsMapInsideTheInterfaceOnly) {
  EXPECT_EQ(resource_path_for("/"), "/veyra/ui/index.html");
  EXPECT_EQ(resource_path_for(""), "/veyra/ui/index.html");
  EXPECT_EQ(resource_path_for("/assets/index.js"), "/veyra/ui/assets/index.js");
  // Such paths are refused, not tidied up: "/./index.html" gives nullopt although it would reduce
  // to a page that "/" serves. The last one is the four characters /a\b.
  for (const char* bad : {"/../shell/bridge.js", "/assets/../../shell/bridge.js", "/./index.html",
                          "//index.html", "/assets/", "index.html", "/a\\b"})
    EXPECT_EQ(resource_path_for(bad), std::nullopt) << bad;
}

TEST(ShellRules, MimeTypesFollowTheExtension) {
  EXPECT_EQ(mime_type_for("/veyra/ui/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/veyra/ui/assets/index.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/veyra/ui/assets/style.css"), "text/css");
  EXPECT_EQ(mime_type_for("/veyra/ui/assets/inter-latin-400-normal.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/veyra/ui/brand.PNG"), "image/png");
  // The one dot is in the folder's name, so the file has no extension and gets the generic type.
  EXPECT_EQ(mime_type_for("/veyra/ui/assets.d/noext"), "application/octet-stream");
}

TEST(ShellRules, OnlyARenderNodeCountsAsAGpu) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dri = fs::temp_directory_path() / ("veyra-dri-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same id may have left; the first expectation needs the
  // folder to be absent.
  fs::remove_all(dri);
  EXPECT_FALSE(has_render_node(dri.string())) << "no such folder";
  fs::create_directories(dri / "by-path");
  // Plain files stand in for devices, so has_render_node has to decide by name. The temporary
  // stream closes at the end of the statement, before the next check looks.
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(has_render_node(dri.string())) << "a display card alone is not a render node";
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dri.string()));
  fs::remove_all(dri);
}

}  // namespace
}  // namespace veyra::shell
