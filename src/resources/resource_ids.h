// Resource ids and version facts, shared by the code and Grayscale.rc.
// Plain #defines only: windres reads this file too.
#pragma once

#define GS_VERSION_MAJOR 1
#define GS_VERSION_MINOR 50
#define GS_VERSION_BUILD 7
#define GS_VERSION_REVISION 0
// The version record's other fixed pair (firstMajor, firstMinor), the host's to use.
#define GS_FIRST_VERSION_MAJOR 1
#define GS_FIRST_VERSION_MINOR 4

// String table
#define IDS_OPEN_FAILED 100
#define IDS_REGISTER_FAILED 102
#define IDS_UNSUPPORTED_TYPE 103

// Parameters page: dialog template and controls
#define IDD_COMPRESS_PARAMETERS 105
#define IDC_FORMAT_FIRST 201 /* 201 ... 212: one radio button per encodable format */
#define IDC_FORMAT_LAST 212
#define IDC_EDIT_RED 214
#define IDC_EDIT_GREEN 215
#define IDC_EDIT_BLUE 216
#define IDC_DEFAULTS 217
