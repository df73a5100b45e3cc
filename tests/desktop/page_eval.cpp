// Running a script in a page view and waiting for its answer on the main loop.
#include "desktop/page_eval.hpp"

#include "desktop/main_loop.hpp"

namespace zoplin::test {

namespace {
struct EvalResult {
  bool done = false;
  std::optional<std::string> text;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<EvalResult*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_string(value);
      out->text = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  out->done = true;
}
}  // namespace

std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script,
                                    const std::function<void()>& each_turn,
                                    std::chrono::milliseconds timeout) {
  // Held on the heap: a call that times out may still be answered later.
  auto* out = new EvalResult();
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_evaluated, out);
  auto done = [&] {
    each_turn();
    return out->done;
  };
  if (!run_until(done, timeout)) return std::nullopt;  // leaked on purpose
  auto text = out->text;
  delete out;
  return text;
}

}  // namespace zoplin::test
