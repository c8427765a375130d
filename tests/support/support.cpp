// Anchor of the test support library; the helpers sit beside it.
namespace tavirel_test_support {
int anchor = 0;
}
