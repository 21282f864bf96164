// Globals whose log goes to a temporary file, and the message parts of its lines.
#pragma once

#include <string>
#include <vector>

#include "config/config_data.h"
#include "modbus/modbus_globals.h"
#include "support/temp_dir.h"

namespace testing_support {

class LogCapture {
public:
    LogCapture() : globals_(CModbusGlobals::Create(nullptr)), path_(dir_.File("test.log"))
    {
        globals_->Logger()->Open(path_.c_str());
    }
    ~LogCapture() { globals_->Release(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    CModbusGlobals* globals() const { return globals_; }
    // Host objects apply the log settings of their store: these keep the log in this file.
    void KeepLogging(CConfigData& store) const
    {
        store.SetNumber("IO.Log.Enable", 1);
        store.SetText("IO.Log.Filename", path_.c_str());
    }
    const std::string& path() const { return path_; }

    // The text after the category's tab of every line, in order.
    std::vector<std::string> Messages(const std::string& category = "") const
    {
        std::vector<std::string> out;
        std::string text = ReadFile(path_);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 2;
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            size_t space = line.rfind(' ', tab);
            std::string name = space == std::string::npos ? "" : line.substr(space + 1, tab - space - 1);
            if (category.empty() || name == category)
                out.push_back(line.substr(tab + 1));
        }
        return out;
    }
    bool Contains(const std::string& message, const std::string& category = "") const
    {
        for (const std::string& m : Messages(category))
            if (m == message)
                return true;
        return false;
    }
    // The position of the first message equal to m (or -1).
    int IndexOf(const std::string& m, const std::string& category = "") const
    {
        std::vector<std::string> all = Messages(category);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == m)
                return static_cast<int>(i);
        return -1;
    }

private:
    TempDir dir_;
    CModbusGlobals* globals_;
    std::string path_;
};

} // namespace testing_support
