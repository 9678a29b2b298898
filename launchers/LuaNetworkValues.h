// The networking package's reader and writer as Lua sees them.
//
// A reader handed to a Lua function (a synchronised-variable read, a remote call's arguments) is lent for
// that call only: LuaNetworkReader points at the package's reader while the call runs and is cut off when it
// returns, so a script that keeps it gets an error ("network reader used after the call that lent it
// returned") instead of reading freed bytes. A writer is either lent the same way (a synchronised-variable
// write) or made and owned by the script (NetworkWriter.New(), the arguments of a remote call).
//
// Reads past the end raise the package's read error in the script; texts read as nil when absent.
#pragma once

#include <memory>
#include <stdexcept>

#include "platform/net/NetworkWriter.h"

namespace Kor::KorMGSDK {

class LuaNetworkReader {
  public:
    explicit LuaNetworkReader(net::NetworkReader& reader) : reader_(&reader) {}
    net::NetworkReader& get() const {
        if (!reader_) throw std::logic_error("network reader used after the call that lent it returned");
        return *reader_;
    }
    void Release() { reader_ = nullptr; }

  private:
    net::NetworkReader* reader_;
};

class LuaNetworkWriter {
  public:
    LuaNetworkWriter() : owned_(std::make_unique<net::NetworkWriter>()), writer_(owned_.get()) {}
    explicit LuaNetworkWriter(net::NetworkWriter& lent) : writer_(&lent) {}
    LuaNetworkWriter(const LuaNetworkWriter&) = delete;
    LuaNetworkWriter& operator=(const LuaNetworkWriter&) = delete;
    net::NetworkWriter& get() const {
        if (!writer_) throw std::logic_error("network writer used after the call that lent it returned");
        return *writer_;
    }
    void Release() { writer_ = owned_.get(); }

  private:
    std::unique_ptr<net::NetworkWriter> owned_;
    net::NetworkWriter* writer_;
};

// Lends reader (or writer) to Lua for the lifetime of this object.
class LentReader {
  public:
    explicit LentReader(net::NetworkReader& reader) : lua_(std::make_shared<LuaNetworkReader>(reader)) {}
    ~LentReader() { lua_->Release(); }
    LentReader(const LentReader&) = delete;
    LentReader& operator=(const LentReader&) = delete;
    const std::shared_ptr<LuaNetworkReader>& lua() const { return lua_; }

  private:
    std::shared_ptr<LuaNetworkReader> lua_;
};

class LentWriter {
  public:
    explicit LentWriter(net::NetworkWriter& writer) : lua_(std::make_shared<LuaNetworkWriter>(writer)) {}
    ~LentWriter() { lua_->Release(); }
    LentWriter(const LentWriter&) = delete;
    LentWriter& operator=(const LentWriter&) = delete;
    const std::shared_ptr<LuaNetworkWriter>& lua() const { return lua_; }

  private:
    std::shared_ptr<LuaNetworkWriter> lua_;
};

}  // namespace Kor::KorMGSDK
