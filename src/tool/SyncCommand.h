#pragma once

// tobrinel-book sync BOOK URL [--user NAME] [--password-file FILE]
//   [--prefer both|local|server] [--dry-run] [--allow-mass-delete] [--trust SHA256]
// Arguments: the words after "sync". Returns the exit status.
int SyncCommand(int argc, char** argv);

// Here rather than beside SyncCommand, so that the tool shows them without
// linking the sync program.
inline constexpr char SyncUsageLine[] =
    "sync BOOK URL [--user NAME] [--password-file FILE] [--prefer both|local|server] [--dry-run] "
    "[--allow-mass-delete] [--trust SHA256]";

inline constexpr char SyncAbout[] =
    "Synchronises BOOK with an address book on a CardDAV server, both ways. URL is the server's\n"
    "address (its address books are looked up; with several, name the one to use) or the address\n"
    "book's own URL. BOOK is created when missing; what the last sync saw is kept in BOOK.sync.\n"
    "\n"
    "  --user NAME           the user name on the server (kept in BOOK.sync for later runs)\n"
    "  --password-file FILE  the password is the first line of FILE; without it the password\n"
    "                        the program remembered in the desktop's password store is used,\n"
    "                        else it is asked for on the terminal\n"
    "  --prefer RULE         an entry changed differently on both sides: both (keep both, the\n"
    "                        default), local (this book's version) or server (the server's)\n"
    "  --dry-run             print what would be done, change nothing on either side\n"
    "  --allow-mass-delete   go on when more than half of the entries of a side would be deleted\n"
    "  --trust SHA256        trust the server's certificate with this fingerprint, for that server\n"
    "                        only; its host name and dates are still checked\n"
    "\n"
    "Prints one line: received, sent, deleted here, deleted there, merged, conflicts, and how many\n"
    "cards outside the address book were ignored and which could not be read, when there are any.\n"
    "Nothing is sent to another server than the one in URL: when discovery leads elsewhere, give\n"
    "the address book's own URL there. A password in URL (https://ann:secret@host/) is used for\n"
    "this run and never kept.\n"
    "Exit status 0 on success, 1 when the sync failed or was refused, 2 for a usage error.\n";
