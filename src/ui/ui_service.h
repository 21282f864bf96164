// The user-interface service: how the driver asks a person something or tells them about a
// failure. A front-end installs its handler; without one, message texts go to the log and
// to standard error and the default answer is taken.
#pragma once

#include <functional>
#include <string>

class CIOApi;

namespace zui {

enum MessageKind { kInformation, kWarning, kError, kQuestion };
enum Answer { kOk, kYes, kNo, kCancel };

struct Message {
    MessageKind kind = kInformation;
    std::string caption;
    std::string text;
};

using MessageHandler = std::function<Answer(const Message&)>;

// Installs the front-end's handler (an empty one removes it); returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows a message box. The context (may be null) receives the text in its log when no
// front-end answers. Questions answer kNo without a front-end.
Answer ShowMessage(const CIOApi* context, MessageKind kind, const char* caption, const std::string& text);

} // namespace zui
