/*
 * Compares the payloads made for window, theme and drag events with the JSON shapes pages receive.
 * The drag payloads that carry paths can fail, so they come as results.
 */
#include "wendro/event/shell_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendro::event {
namespace {

using nlohmann::json;

// Numbers are compared by value, so 0 equals 0.0 here; the table fixes member names and nesting,
// not how a number is printed.
TEST(ShellEvents, PayloadsHaveThePageFacingShapes) {
  const std::pair<json, json> cases[] = {
      {resize_payload(1280, 720), json::parse(R"({"width":1280,"height":720})")},
      {move_payload(-8, 40), json::parse(R"({"x":-8,"y":40})")},
      {scale_change_payload(1.5, 1920, 1080),
       json::parse(R"({"scaleFactor":1.5,"size":{"width":1920,"height":1080}})")},
      {theme_payload(true), "dark"},
      {theme_payload(false), "light"},
      {created_payload("main"), json::parse(R"({"label":"main"})")},
      {drag_over_payload(1.5, 2.0), json::parse(R"({"position":{"x":1.5,"y":2.0}})")},
      {*drag_drop_payload({"/home/u/a.txt", "/home/u/d"}, 10.0, 20.5),
       json::parse(R"({"paths":["/home/u/a.txt","/home/u/d"],"position":{"x":10.0,"y":20.5}})")},
      {*drag_enter_payload({}, 0, 0), json::parse(R"({"paths":[],"position":{"x":0.0,"y":0.0}})")},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// JSON text has to be UTF-8 and the byte 0xff cannot occur in it. One such path refuses the whole
// payload, and the good path beside it is not sent alone.
TEST(ShellEvents, DragPayloadWithAPathThatIsNotUtf8IsNotMade) {
  const std::vector<std::string> paths = {"/ok", std::string("/bad\xff")};
  EXPECT_FALSE(drag_drop_payload(paths, 1, 1).ok());
  EXPECT_FALSE(drag_enter_payload(paths, 1, 1).ok());
}

}  // namespace
}  // namespace wendro::event
