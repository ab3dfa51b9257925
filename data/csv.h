// The data set as comma-separated values for other programs (spreadsheets,
// Python, gnuplot): "#" lines describing the acquisition, a row naming each
// column with its unit, then one row per point at full precision.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Points from..to of the data set (both within 0..tablelast()) as CSV: UTF-8,
// LF line ends, fields as RFC 4180 has them. The values are those the table
// view shows, less the drift of their channel, but not rounded.
std::string csvtext(int32_t from, int32_t to);

// The shortest text that reads back as the same double, in plain decimals
// from 1e-4 to 1e15 ("1234", "100000", "0.1", "-0.25"), else in the exponent
// form ("-2.5e-07", "1e+20").
std::string csvnumber(double v);

// A field as RFC 4180 writes it: in quotes, its quotes doubled, when it
// holds a comma, a quote, CR or LF; else as it is.
std::string csvfield(std::string_view text);

// A file name of an export: it ends in ".CSV", in any case.
bool csvname(const std::string& name);

// The date and time of the acquisition in a title ("... 12-24-2026   00:45:52",
// month-day-year and hh:mm:ss) as "2026-12-24 00:45:52"; empty when the title
// has none (no acquisition yet).
std::string acquiredtext(const std::string& title);

// The abscissa's name and unit as the export and the report plot give them:
// "time" in "ms" or "us", "position" or "trigger" in "pls" (from the label over
// the first column of the data set).
void csvabscissa(std::string& name, std::string& unit);
