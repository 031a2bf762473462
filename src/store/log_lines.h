// The numbers the agent's log readers know the store's lines by, as
// "SorvanePrivate:N" (and "SorvaneHelper:430", "CmdQuara:N"). Those below
// 2000 are the numbers the readers have always known; every line added
// since has one of its own from 2000 up, which none of those use.
// Internal to the module.
#pragma once

namespace sv_store {

enum LogLine : int {
  // Set-up.
  kLineNoDatabaseDir = 61,
  kLineNoQuarantineDir = 70,
  kLineNoQuaraHexDir = 79,
  kLineDatabaseOpenFailed = 90,
  kLineDatabaseInitFailed = 95,
  // Restore.
  kLineMkdirFailed = 208,
  kLineDirPermissionFailed = 221,
  kLineRecordNotFound = 264,
  kLineTargetMd5Differs = 280,
  kLineCreateDirFailed = 332,
  kLineNoStoredName = 353,
  kLinePermissionFailed = 441,
  kLineParentPermission = 448,
  kLineRemoveOldFailed = 488,
  kLineRemoveHexFailed = 499,
  // The stored form ("SorvaneHelper").
  kLineCodingFailed = 430,
  // Quarantine.
  kLineOpenFailed = 809,
  kLineNotFound = 865,
  kLineMd5Differs = 878,
  kLineNoFreeStoredName = 923,
  kLineQuaraCopyFailed = 938,
  kLineHexCopyFailed = 959,
  kLineNoPermission = 979,
  kLineRemoveFailed = 997,
  kLineRecordFailed = 1038,
  kLineRollbackRemoveFailed = 1050,

  // Lines added since.
  // Fleet commands.
  kLineFleetTableFailed = 2001,
  kLineFleetRepliesNotWritten = 2002,
  kLineFleetEntriesNotTrimmed = 2003,
  // What kills left behind.
  kLineHoldingTableFailed = 2011,
  kLineHoldingNotesDeferred = 2012,
  kLineHoldingFolderCleared = 2013,
  kLineHeldFileStillAtPath = 2014,
  kLineFrozenOnRecord = 2015,
  kLineFrozenNotOpened = 2016,
  kLineFrozenChanged = 2017,
  kLineFrozenNotThawed = 2018,
  kLineFrozenThawed = 2019,
  kLineRestoreHoldingUserUnknown = 2020,
  kLineRestoreHoldingChanged = 2021,
  kLineRestoreHoldingCleared = 2022,
  // Housekeeping: the first of its problems' lines, one for each
  // HousekeepingProblem::What in its order.
  kLineHousekeepingProblem = 2031,
  kLineHousekeepingProblemLast = 2037,
  // Orphan copies.
  kLineOrphansNoDatabase = 2041,
  kLineOrphanUseUnknown = 2042,
  kLineOrphanNotRemoved = 2043,
  kLineOrphanRemoved = 2044,
  // Quarantine.
  kLineBatchStoreFlushFailed = 2051,
  kLineBatchRecordsFailed = 2052,
  kLineQuaraFolderFlushFailed = 2053,
  kLineQuaraInsideStore = 2061,
  kLineQuaraNotOpened = 2062,
  kLineQuaraNotFrozen = 2063,
  kLineQuaraNotThawed = 2064,
  kLineQuaraTakenNamesLeft = 2065,
  kLineQuaraNameKept = 2066,
  kLineQuaraPutBack = 2067,
  // Restore.
  kLineRestoreFolderFlushFailed = 2071,
  kLineRestoreBatchRecordsFailed = 2072,
  kLineRestoreRecordUnreadable = 2081,
  kLineRestoreInsideStore = 2082,
  kLineStoredNameRefused = 2083,
  kLineRestoreForeignLink = 2084,
  kLineRestoreRefused = 2085,
  kLineRestoreFolderFailed = 2086,
  kLineStoredCopyNotFile = 2087,
  kLineStagingLeftoverRemoved = 2088,
  kLineStoredCopyDamaged = 2089,
  kLineRestoreTargetReplaced = 2090,
  kLineRestoredRecordKept = 2091,
  // Restores killed half way.
  kLineStaleListingDropped = 2101,
  kLineStaleListingKept = 2102,
  kLineStaleListingsUnread = 2103,
  // Set-up.
  kLineAgentPathAdvisory = 2111,
  kLineAgentPathRefused = 2112,
  kLineNoRedirectionTrust = 2113,
  kLineEmptyDatabaseUnlisted = 2114,
  kLineDatabaseLost = 2115,
  kLineNoLiveMarker = 2116,
  kLineIndexSkipped = 2117,
  kLineStoreFolderForeignLink = 2118,
  kLineStoreFolderNotOpened = 2119,
  kLineStoreFolderForeign = 2120,
  kLineStoreFolderOpen = 2121,
  // The server command handler ("CmdQuara").
  kLineCmdTakenWithRemainder = 2201,
};

}  // namespace sv_store
