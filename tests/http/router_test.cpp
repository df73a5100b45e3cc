// Routing by method and path: exact paths and folder routes ending in "/*".
#include "http/router.hpp"

#include <gtest/gtest.h>

namespace zoplin::http {
namespace {

// An exact path and a folder route cover the same folder, and each answers with its own status, so
// the status shows which route find() chose.
TEST(HttpRouter, FolderRoutesMatchEveryLongerPathUnderTheFolderOnly) {
  Router router;
  auto answer = [](int status) {
    return [status](const ServerRequest&) { return ServerResponse::empty(status); };
  };
  router.get("/update/latest.json", answer(200)).get("/update/*", answer(201));
  struct Case {
    const char* path;
    int status;  // 0: no route
  } cases[] = {{"/update/latest.json", 200},
               {"/update/a.tar.gz", 201},
               {"/update/a/b", 201},
               {"/update/", 0},
               {"/update", 0},
               {"/updates/a", 0},
               {"/update/*", 201}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string allowed;
    const Route* route = router.find("GET", c.path, &allowed);
    // A null route counts as 0, a status neither handler returns.
    EXPECT_EQ(route ? route->handler(ServerRequest{}).status : 0, c.status);
  }
  std::string allowed;
  // With the wrong method no route comes back, but allowed names the method that would match: GET,
  // from the folder route.
  EXPECT_EQ(router.find("POST", "/update/a", &allowed), nullptr);
  EXPECT_EQ(allowed, "GET");
}

}  // namespace
}  // namespace zoplin::http
