// Resource ids, version facts and the texts of the version block and the string
// table: Grayscale.rc builds the DLL's resources from them, and the native build,
// which has no resources, compiles the same texts in.
// Plain #defines only: windres reads this file too.
#pragma once

#define GS_VERSION_MAJOR 1
#define GS_VERSION_MINOR 50
#define GS_VERSION_BUILD 7
#define GS_VERSION_REVISION 0
// The version record's other fixed pair (firstMajor, firstMinor), the host's to use.
#define GS_FIRST_VERSION_MAJOR 1
#define GS_FIRST_VERSION_MINOR 4

#define GS_STR2(x) #x
#define GS_STR(x) GS_STR2(x)
#define GS_VERSION_TEXT                                                                       \
    GS_STR(GS_VERSION_MAJOR) ", " GS_STR(GS_VERSION_MINOR) ", " GS_STR(GS_VERSION_BUILD) ", " \
    GS_STR(GS_VERSION_REVISION)

// The version block's strings
#define GS_COMPANY_NAME "Orvane Research, Inc."
#define GS_FILE_DESCRIPTION "Grayscale texture codec plug-in"
#define GS_INTERNAL_NAME "Grayscale"
#define GS_LEGAL_COPYRIGHT "Copyright (C) 2026 Orvane Research, Inc."
#define GS_ORIGINAL_FILENAME "Grayscale.dll"
#define GS_PRODUCT_NAME "Grayscale texture codec"
#define GS_COMMENTS "Packed 1, 2, 4, 8 and 16-bit gray and alpha formats."
// Its language and code page (US English, Unicode), as the translation list holds them.
#define GS_VERSION_LANGUAGE 0x0409
#define GS_VERSION_CODE_PAGE 1200

// String table: ids and texts
#define IDS_OPEN_FAILED 100
#define IDS_REGISTER_FAILED 102
#define IDS_UNSUPPORTED_TYPE 103
#define GS_TEXT_OPEN_FAILED "Error - could not open texture file (%s)."
#define GS_TEXT_REGISTER_FAILED "Error - could not register codec for %s."
#define GS_TEXT_UNSUPPORTED_TYPE "Error - %s is an unsupported type of Grayscale texture."

// Parameters page: dialog template and controls
#define IDD_COMPRESS_PARAMETERS 105
#define IDC_FORMAT_FIRST 201 /* 201 ... 212: one radio button per encodable format */
#define IDC_FORMAT_LAST 212
#define IDC_EDIT_RED 214
#define IDC_EDIT_GREEN 215
#define IDC_EDIT_BLUE 216
#define IDC_DEFAULTS 217
