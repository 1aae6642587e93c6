#pragma once
// The storage module: data directory, JSON files and the log file.
#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/file_log.h"
#include "tessaro_storage/json_files.h"
#include "tessaro_storage/json_text.h"
