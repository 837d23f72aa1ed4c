// platform.cpp - the browser build's yield (see web/platform.h).
//
// A zero-delay message, not a zero timeout: nested timeouts are held back
// to 4 ms by browsers, which would cost every frame that much.
#include "web/platform.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

EM_JS(void, web_yield, (), {
  Asyncify.handleSleep(function(wakeUp) {
    var channel = new MessageChannel();
    channel.port1.onmessage = function() { wakeUp(); };
    channel.port2.postMessage(0);
  });
});
#endif
