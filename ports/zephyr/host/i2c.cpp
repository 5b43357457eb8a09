// The board's I2C controller as a driver over the simulated bus: targets at
// addresses, STOP and repeated START, the transaction log and injected errors.
//
// A transfer holds the bus's own mutex from its first START to its STOP, so
// transfers from several threads (the firmware, a test) never interleave on
// the wire. Models are called with that mutex held and nothing else.
#include <errno.h>
#include <stdio.h>

#include <deque>
#include <mutex>

#include <host/devices.h>
#include <host/i2c_backend.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/kernel.h>

namespace {

constexpr uint16_t ANY_ADDRESS = 0xFFFF;

struct i2c_host_config {
    uint32_t max_speed;  // I2C_SPEED_*
};

struct i2c_host_data {
    std::mutex mutex;
    uint32_t dev_config = I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD);
    zhost::I2cTarget *targets[128] = {};
    std::deque<zhost::I2cLogEntry> log;
    uint16_t fail_addr = ANY_ADDRESS;
    int fail_error = 0;
    unsigned fail_count = 0;
};

constexpr i2c_host_config I2C0_CONFIG = {I2C_SPEED_FAST_PLUS};
i2c_host_data i2c0_data;
struct device_state ready_state = {0, true};

i2c_host_data &data_of(const struct device *dev) { return *static_cast<i2c_host_data *>(dev->data); }

// The one check of the backend's calls: an I2C bus of this driver.
i2c_host_data *bus_of(const struct device *dev) {
    return z_host_device_api(dev, Z_HOST_CLASS_I2C) != nullptr ? &data_of(dev) : nullptr;
}

void log_message(i2c_host_data &bus, zhost::I2cLogEntry entry) {
    if (bus.log.size() == zhost::Z_HOST_I2C_LOG_SIZE) {
        bus.log.pop_front();
    }
    bus.log.push_back(std::move(entry));
}

int bus_configure(const struct device *dev, uint32_t dev_config) {
    const uint32_t speed = I2C_SPEED_GET(dev_config);
    const auto *config = static_cast<const i2c_host_config *>(dev->config);
    if (!(dev_config & I2C_MODE_CONTROLLER) || (dev_config & I2C_ADDR_10_BITS) || speed < I2C_SPEED_STANDARD ||
        speed > config->max_speed) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(data_of(dev).mutex);
    data_of(dev).dev_config = dev_config;
    return 0;
}

int bus_get_config(const struct device *dev, uint32_t *dev_config) {
    std::lock_guard<std::mutex> guard(data_of(dev).mutex);
    *dev_config = data_of(dev).dev_config;
    return 0;
}

// An injected error for a transfer to `addr`, or 0. The caller holds the mutex.
int injected_error(i2c_host_data &bus, uint16_t addr) {
    if (bus.fail_count == 0 || (bus.fail_addr != ANY_ADDRESS && bus.fail_addr != addr)) {
        return 0;
    }
    --bus.fail_count;
    return bus.fail_error;
}

// Moves one message over the wire. The caller holds the mutex. Returns 0 or
// -EIO; the log entry is filled in.
int run_message(zhost::I2cTarget *target, const struct i2c_msg &msg, bool starts, zhost::I2cLogEntry *entry) {
    const bool read = (msg.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
    if (starts && (target == nullptr || !target->start(read))) {
        return -EIO;
    }
    for (uint32_t i = 0; i < msg.len; ++i) {
        if (read) {
            msg.buf[i] = target->read();
            entry->data.push_back(msg.buf[i]);
        } else {
            entry->data.push_back(msg.buf[i]);
            if (!target->write(msg.buf[i])) {
                return -EIO;
            }
        }
    }
    return 0;
}

int bus_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (addr > 0x7F) {
        return -EINVAL;
    }
    i2c_host_data &bus = data_of(dev);
    std::lock_guard<std::mutex> guard(bus.mutex);
    zhost::I2cTarget *target = bus.targets[addr];
    const int injected = injected_error(bus, addr);
    bool in_transfer = false;  // a START has been sent and no STOP yet
    bool previous_read = false;
    int result = 0;
    for (uint8_t m = 0; m < num_msgs && result == 0; ++m) {
        const struct i2c_msg &msg = msgs[m];
        const bool read = (msg.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        // A new START: the first message, after a STOP, on RESTART, or when the
        // direction changes (which needs the address again).
        const bool restart = in_transfer && ((msg.flags & I2C_MSG_RESTART) || read != previous_read);
        const bool starts = !in_transfer || restart;
        const bool last = m + 1 == num_msgs;
        zhost::I2cLogEntry entry = {k_uptime_ticks(), addr, read, restart, false, 0, {}};
        result = injected != 0 ? injected : run_message(target, msg, starts, &entry);
        entry.stop = last || (msg.flags & I2C_MSG_STOP) || result != 0;
        entry.result = result;
        log_message(bus, std::move(entry));
        in_transfer = true;
        previous_read = read;
        if ((msg.flags & I2C_MSG_STOP) && !last && result == 0) {
            if (target != nullptr) {
                target->stop();
            }
            in_transfer = false;
        }
    }
    // Every transfer leaves the bus idle; a START refused was followed by STOP
    // on the wire, which the target did not see addressed to it.
    if (target != nullptr && injected == 0 && in_transfer) {
        target->stop();
    }
    return result;
}

constexpr i2c_driver_api bus_api = {bus_configure, bus_get_config, bus_transfer};

}  // namespace

const struct device z_device_i2c0 = {"i2c@40003000", &I2C0_CONFIG, &bus_api, &ready_state, &i2c0_data};

namespace zhost {

int i2c_attach(const struct device *dev, uint16_t addr, I2cTarget *target) {
    i2c_host_data *bus = bus_of(dev);
    if (bus == nullptr || addr > 0x7F || target == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(bus->mutex);
    if (bus->targets[addr] != nullptr) {
        return -EADDRINUSE;
    }
    bus->targets[addr] = target;
    return 0;
}

int i2c_detach(const struct device *dev, uint16_t addr) {
    i2c_host_data *bus = bus_of(dev);
    if (bus == nullptr || addr > 0x7F) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(bus->mutex);
    if (bus->targets[addr] == nullptr) {
        return -ENOENT;
    }
    bus->targets[addr] = nullptr;
    return 0;
}

I2cTarget *i2c_target_at(const struct device *dev, uint16_t addr) {
    i2c_host_data *bus = bus_of(dev);
    if (bus == nullptr || addr > 0x7F) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(bus->mutex);
    return bus->targets[addr];
}

int i2c_inject_error(const struct device *dev, uint16_t addr, int error, unsigned count) {
    i2c_host_data *bus = bus_of(dev);
    if (bus == nullptr || (addr > 0x7F && addr != ANY_ADDRESS) || (error != -EBUSY && error != -EIO)) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(bus->mutex);
    bus->fail_addr = addr;
    bus->fail_error = error;
    bus->fail_count = count;
    return 0;
}

std::vector<I2cLogEntry> i2c_log(const struct device *dev) {
    i2c_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> guard(bus->mutex);
    return std::vector<I2cLogEntry>(bus->log.begin(), bus->log.end());
}

void i2c_log_clear(const struct device *dev) {
    i2c_host_data *bus = bus_of(dev);
    if (bus != nullptr) {
        std::lock_guard<std::mutex> guard(bus->mutex);
        bus->log.clear();
    }
}

std::string i2c_log_line(const I2cLogEntry &entry) {
    const int64_t us = k_ticks_to_us_floor64(entry.ticks);
    char head[64];
    snprintf(head, sizeof head, "%lld.%03lld 0x%02x %c", (long long)(us / 1000), (long long)(us % 1000),
             entry.addr, entry.read ? 'r' : 'w');
    std::string line = head;
    if (entry.data.empty()) {
        line += " -";
    } else {
        line += ' ';
        for (uint8_t byte : entry.data) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", byte);
            line += hex;
        }
    }
    if (entry.restart) {
        line += " restart";
    }
    if (entry.stop) {
        line += " stop";
    }
    if (entry.result == -EIO) {
        line += " nack";
    } else if (entry.result == -EBUSY) {
        line += " busy";
    }
    return line;
}

}  // namespace zhost
