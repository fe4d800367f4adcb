// WebKit's libraries tear down their own objects with their own code. In the sanitizer build a
// program that handed them its instrumented copies of shared template code (shared_ptr's
// release) failed the vptr check on JavaScriptCore's objects, which carry no RTTI, and ended
// the window within a minute of its first page message.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace {

TEST(WebKitTeardown, AScriptContextIsMadeUsedAndReleased) {
  for (int i = 0; i < 3; ++i) {
    JSCContext* js = jsc_context_new();
    JSCValue* v = jsc_context_evaluate(js, "[1, 2, 3].map((n) => n * 2).join()", -1);
    char* text = jsc_value_to_string(v);
    EXPECT_STREQ(text, "2,4,6");
    g_free(text);
    g_object_unref(v);
    g_object_unref(js);  // the last context of its VM: the VM goes with it
  }
}

}  // namespace
