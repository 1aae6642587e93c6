#pragma once
// The storage module: data directory, JSON files and the log file.
#include "data_dir.h"
#include "file_log.h"
#include "json_files.h"
#include "json_text.h"
