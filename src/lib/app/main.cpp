/*
 * Process entry point; it hands control to app_main, which never returns.
 */
#include "lib/app/app.h"

int main() {
  velkar::app::app_main();
}
