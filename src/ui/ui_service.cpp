/*
 * Routes driver messages to one process-wide handler that a front-end installs, guarded by a
 * mutex. ShowMessage copies the handler under the lock and calls it after the lock is released, so
 * a handler may call SetMessageHandler or ShowMessage itself. Without a handler, the text goes to
 * the context's log when there is a context, and always to standard error.
 */
#include "ui/ui_service.h"

#include <cstdio>
#include <mutex>

#include "core/io_api.h"
#include "log/log_categories.h"

namespace zui {
namespace {

std::mutex g_lock;
MessageHandler g_handler;

} // namespace

MessageHandler SetMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> guard(g_lock);
    MessageHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

Answer ShowMessage(const CIOApi* context, MessageKind kind, const char* caption, const std::string& text)
{
    // A null caption becomes empty, so the formatting below never receives a null string.
    Message message{kind, caption != nullptr ? caption : "", text};
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        handler = g_handler;
    }
    if (handler)
        return handler(message);
    if (context != nullptr)
        context->Log(zlog::DRIVER, "%s: %s", message.caption.c_str(), message.text.c_str());
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    // With no front-end, a question takes the answer no and every other kind takes ok.
    return kind == kQuestion ? kNo : kOk;
}

} // namespace zui
