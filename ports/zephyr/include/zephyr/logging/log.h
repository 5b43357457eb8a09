// The log macros: one report line on the kernel console, "<level> module: text".
// Invariant: LOG_MODULE_REGISTER(name, ...) in a file gives its reports that name.
#pragma once

#include <zephyr/sys/printk.h>

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4

#define LOG_MODULE_REGISTER(name, ...) static const char z_log_module_name[] = #name
#define LOG_MODULE_DECLARE(name, ...) static const char z_log_module_name[] = #name

#define Z_HOST_LOG(tag, fmt, ...) printk("<" tag "> %s: " fmt "\n", z_log_module_name, ##__VA_ARGS__)
#define LOG_ERR(fmt, ...) Z_HOST_LOG("err", fmt, ##__VA_ARGS__)
#define LOG_WRN(fmt, ...) Z_HOST_LOG("wrn", fmt, ##__VA_ARGS__)
#define LOG_INF(fmt, ...) Z_HOST_LOG("inf", fmt, ##__VA_ARGS__)
#define LOG_DBG(fmt, ...) ((void)0)
