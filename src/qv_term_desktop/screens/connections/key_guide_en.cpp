/*
 * Fills the English side of the step table: for each exchange code, an ordered list of
 * instructions that steps() later returns with the closing step added. The lists share a common
 * path: open the exchange's page, name the key, tick permissions, bind addresses where the
 * exchange takes them, and carry the credentials into the PUBLIC KEY and SECRET KEY fields, plus
 * PASSPHRASE where the exchange has one. The filler is called from the table's one-time
 * initialiser, ahead of the Russian one, though neither reads the other's entries.
 */
#include "qv_term_desktop/screens/connections/key_guide.h"

// English steps of the key guide; the first step links the exchange's API-key page.

namespace qv::screens::connections::detail {

// operator[] creates an exchange's inner map when the code is new and reuses it otherwise, so
// lists in other languages survive. Assigning replaces the whole English list, which makes a
// second run harmless to the result. The codes must match what callers pass to steps(), letter for
// letter. Adjacent literals inside one QStringLiteral join with nothing between them, so a wrapped
// sentence needs its space at the break; the comma after the closing parenthesis is what starts a
// new step.
void add_english(StepTable& table)
{
    // Steps two and three hold just the labels to click, so their place in the list carries the
    // meaning. Read-Write is needed because a read-only key could not place orders. One "Unified
    // Trading" tick covers trading here, where several other lists name spot and futures
    // separately.
    table[QStringLiteral("bybit")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.bybit.com/app/user/api-management"),
        QStringLiteral("Create New Key"),
        QStringLiteral("System-generated API Keys"),
        QStringLiteral("Enter a name for the key in \"Name for the API key\", for example Quenvale"),
        QStringLiteral("API Key Permissions: Read-Write"),
        QStringLiteral("Select \"Only IPs with permissions granted are allowed to access the OpenAPI\" and paste the "
                       "list of IP addresses (the block with the IP addresses is below)"),
        QStringLiteral("In the \"Trade\" column tick \"Unified Trading\""),
        QStringLiteral("Click \"Submit\" and complete the confirmations. When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // The code is one word while the page's host has a dot, so a lookup by the host's spelling
    // would find nothing. Spot and perpetual futures are separate permissions, and both are
    // switched on so that one key serves both markets.
    table[QStringLiteral("gateio")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.gate.io/myaccount/api_key_manage"),
        QStringLiteral("Create API Key"),
        QStringLiteral("Trading Account"),
        QStringLiteral("Enter a name for the key in \"API Key Remark\", for example Quenvale"),
        QStringLiteral("Paste the list of IP addresses into the \"IP Permissions\" field (the block with the IP "
                       "addresses is below)"),
        QStringLiteral("In the list enable \"Spot Trading\" and \"Perpetual Futures\""),
        QStringLiteral("Click \"Submit\" and complete the confirmations. When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // Permissions come before addresses here, the reverse of the list above. The quoted field
    // label contains the exchange's own "(Optional)", yet the step carries no condition: the user
    // is told to paste the addresses all the same.
    table[QStringLiteral("bingx")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://bingx.com/en/account/api"),
        QStringLiteral("Create API"),
        QStringLiteral("Enter a name for the key in \"Label the API Key\", for example Quenvale"),
        QStringLiteral("Tick \"Spot Trading\" and \"Perpetual Futures Trading\""),
        QStringLiteral("Paste the list of IP addresses into the \"IP Address Whitelist (Optional)\" field (the block "
                       "with the IP addresses is below)"),
        QStringLiteral("Click \"Confirm\" and complete the confirmations. When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // The passphrase is typed by the user on the exchange's form, so step five has it copied
    // across at once, before the window with the two keys opens in step nine. Left to the end, it
    // would have to be remembered. The unified block needs both Manage and Trade. Nine steps here
    // become ten once steps() adds the closing one.
    table[QStringLiteral("bitget")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.bitget.com/account/newapi"),
        QStringLiteral("Create API key"),
        QStringLiteral("System-generated API key"),
        QStringLiteral("Enter a name for the key in \"Note\", for example Quenvale"),
        QStringLiteral("Fill in the \"Passphrase (API token)\" field on the exchange, then copy it right away and "
                       "paste it into the corresponding PASSPHRASE field below"),
        QStringLiteral("Permissions: Read-write"),
        QStringLiteral("In the \"Unified account\" block tick \"Manage\" and \"Trade\""),
        QStringLiteral("Paste the list of IP addresses into the \"Bind IP addresses\" field (the block with the IP "
                       "addresses is below)"),
        QStringLiteral("Click \"Next\" and complete the confirmations. When the window with the API key appears, paste "
                       "PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // A single Trade tick is the whole permission step, with no separate spot and futures boxes.
    // The last button names HMAC, a scheme with a shared secret, which goes with the
    // system-generated choice in step three and yields the pair that the form's two key fields
    // take.
    table[QStringLiteral("htx")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.htx.com/en-us/apikey/"),
        QStringLiteral("Create API Key"),
        QStringLiteral("System generated"),
        QStringLiteral("Enter a name for the key in \"Notes\", for example Quenvale"),
        QStringLiteral("Tick \"Trade\""),
        QStringLiteral("Paste the list of IP addresses into the \"Link IP address or IP segment (optional)\" field "
                       "(the block with the IP addresses is below)"),
        QStringLiteral("Click \"Create HMAC API\" and complete the confirmations. When the window with the API key "
                       "appears, paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // The restricted option has to be selected first, because the address field appears after that
    // choice. The step speaks of "this list" without saying where it is, so it relies on the
    // address block being shown together with the guide. The passphrase is copied in step four,
    // well before the keys appear.
    table[QStringLiteral("kucoin")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.kucoin.com/account/api"),
        QStringLiteral("Create API"),
        QStringLiteral("Enter a name for the key in \"API Name\", for example Quenvale"),
        QStringLiteral("Fill in the \"API Passphrase\" field on the exchange, then copy it right away and paste it "
                       "into the corresponding PASSPHRASE field below"),
        QStringLiteral("In the \"API Restrictions\" block tick \"Spot Trading\" and \"Futures Trading\""),
        QStringLiteral("In the \"IP Restrictions\" block select \"Restrict to Trusted IPs Only\" and paste this list "
                       "of IP addresses into the field that appears"),
        QStringLiteral("Click \"Next\" and complete the confirmations. When the window with the API key appears, paste "
                       "PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // There is no separate create click at the start: ticking begins in step two. Spot and futures
    // each have their own boxes, and the trading one is called "Trade" in the first block but
    // "Order Placing" in the second. The last entry is a remark about fees and not an action, so
    // the keys are pasted in the last step but one, and the shared closing step follows the
    // remark.
    table[QStringLiteral("mexc")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.mexc.com/user/openapi"),
        QStringLiteral("In the \"Spot\" block tick \"View Account Details\", \"View Order Details\" and \"Trade\""),
        QStringLiteral(
            "In the \"Futures\" block tick \"View Account Details\", \"View Order Details\" and \"Order Placing\""),
        QStringLiteral("Enter a name for the key in \"Notes\", for example Quenvale"),
        QStringLiteral("Paste the list of IP addresses into the \"Link IP Address\" field (the block with the IP "
                       "addresses is below)"),
        QStringLiteral("Click \"Create\" and complete the confirmations. When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below."),
        QStringLiteral("Note: keep in mind that MEXC charges a higher fee for trading via the API."),
    };
    // The shortest list, with five steps and six after steps() has added its own. The verification
    // code and the Confirm click share one step because the window with the keys follows them
    // both. Addresses precede permissions here, so the step order of another exchange can't be
    // copied over.
    table[QStringLiteral("xt")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.xt.com/en/accounts/api"),
        QStringLiteral("Enter a name for the key in \"Alias Name\", for example Quenvale"),
        QStringLiteral("Paste the list of IP addresses into the \"Whitelist IP (Optional)\" field (the block with the "
                       "IP addresses is below)"),
        QStringLiteral("Tick \"Enable Spot & Margin Trading\" and \"Enable Futures\""),
        QStringLiteral("Enter the verification code and click \"Confirm\". When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // One of the four lists with a passphrase step, along with bitget, kucoin and okx; without
    // that step the user would have nothing for the PASSPHRASE field. The confirmations come
    // before the Save click here, whereas most lists put the button first.
    table[QStringLiteral("weex")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.weex.com/en/account/api"),
        QStringLiteral("Create new API"),
        QStringLiteral("Enter a name for the key in \"Label\", for example Quenvale"),
        QStringLiteral("Fill in the \"Passphrase\" field on the exchange, then copy it right away and paste it into "
                       "the corresponding PASSPHRASE field below"),
        QStringLiteral("Tick \"Trade spot\" and \"Trade futures\""),
        QStringLiteral(
            "Paste the list of IP addresses into the \"IP address\" field (the block with the IP addresses is below)"),
        QStringLiteral("Complete the confirmations and click \"Save\". When the window with the API key appears, paste "
                       "PUBLIC KEY and SECRET KEY into the fields below."),
    };
    // The passphrase comes in step six, later than in the other lists that have one, but still
    // ahead of the submit click. The permission step is nested: Trade first, then the two markets
    // under it. The asset minimum sits in that same step, so it is read before the user tries to
    // create a key with trade rights.
    table[QStringLiteral("okx")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.okx.com/account/my-api"),
        QStringLiteral("Create API key"),
        QStringLiteral("Enter a name for the key in \"API key name\", for example Quenvale"),
        QStringLiteral("In the \"Permissions\" block tick \"Trade\", then tick \"Spot & Margin\" and \"Perpetual\" "
                       "under \"Markets\". Note: to create an API key with trade permissions the exchange requires at "
                       "least 100 USD in total assets."),
        QStringLiteral("Paste the list of IP addresses into the \"Trusted IP addresses\" field (the block with the IP "
                       "addresses is below)"),
        QStringLiteral("Fill in the \"Passphrase\" field on the exchange, then copy it right away and paste it into "
                       "the corresponding PASSPHRASE field below"),
        QStringLiteral("In the panel on the left click \"Submit all\" and complete the confirmations. When the window "
                       "with the API key appears, paste PUBLIC KEY and SECRET KEY into the fields below"),
    };
    // The last entry is a wait-and-retry hint for Test connection, and the closing step that
    // steps() adds next tells the user to run that very test, so the hint is read just before it
    // is needed. For this code ip_separator() returns a line break, which puts each address on its
    // own line.
    table[QStringLiteral("coinex")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.coinex.com/en/apikey"),
        QStringLiteral("Create API"),
        QStringLiteral("Enter a name for the key in \"API Remark\", for example Quenvale"),
        QStringLiteral("Paste the list of IP addresses into the \"Applicable IP Address\" field (the block with the IP "
                       "addresses is below the instruction)."),
        QStringLiteral("In the \"Permission\" row tick \"Trade\""),
        QStringLiteral("Click \"Create\" and complete the confirmations. When the window with the API key appears, "
                       "paste PUBLIC KEY and SECRET KEY into the fields below."),
        QStringLiteral("Note: if the API key does not pass Test connection, wait 10 minutes and try again."),
    };
    // Setup takes two passes: the key is first created with trading off, then Edit opens it for
    // permissions and addresses. That is why the keys are pasted as late as step seven, after the
    // second round of confirmations. The margin entry stands last but must be done before trading:
    // the text says the exchange ignores the margin type in opening requests, so the switch from
    // Isolated to Cross is left to the user.
    table[QStringLiteral("coinw")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.coinw.com/en_US/api-management"),
        QStringLiteral("Create API"),
        QStringLiteral("Enter a name for the API key, for example Quenvale"),
        QStringLiteral("Complete the confirmations and create the API key. By default it is created with trading "
                       "disabled. You will see a block with the new API key in the list. Click \"Edit\""),
        QStringLiteral(
            "Tick \"Spot Trading\" and \"Futures Trading\". To add Futures Trading the system may require a futures "
            "account: to open it, go to the futures trading section and click \"Open account\" on the trading panel"),
        QStringLiteral("Below, turn on the \"IP restrictions\" switch and paste the list of IP addresses into the "
                       "field (the block with the IP addresses is below)"),
        QStringLiteral("Click \"Confirm\" and complete the confirmations. Then paste PUBLIC KEY and SECRET KEY into "
                       "the corresponding fields below."),
        QStringLiteral("Important! Before you start trading, change the margin mode in the futures section on the "
                       "website or in the mobile app. Isolated is set by default, and Velthorn supports Cross only. "
                       "The exchange does not accept the margin type in API requests for opening positions"),
    };
    // The order of steps five and six is essential: the private key can be read until the
    // authorisation is confirmed, so it has to be copied first. PUBLIC KEY takes the address of
    // the account the user signed in with, not that of the API wallet generated in step three.
    // There is no address step, as the exchange takes no whitelist, and the last entry explains
    // the expiry that comes with that.
    table[QStringLiteral("hyperliquid")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://app.hyperliquid.xyz/API and connect the wallet "
                       "you trade with"),
        QStringLiteral("Enter a name for the key in the left field, for example Quenvale"),
        QStringLiteral("Click \"Generate\" — the address of the new API wallet appears in the field next to it"),
        QStringLiteral(
            "Click \"Authorize API Wallet\" — a window opens with the \"Days Valid\" field and the private key"),
        QStringLiteral(
            "Copy the \"Private Key\" from that window and paste it into the SECRET KEY field below. Do this BEFORE "
            "confirming: the exchange warns that the key will no longer be accessible once authorized"),
        QStringLiteral(
            "Click \"Authorize\" and confirm the signature in your wallet. Then copy the address of your ACCOUNT — the "
            "one you signed in to the exchange with — and paste it into the PUBLIC KEY field below"),
        QStringLiteral("The exchange does not accept an IP whitelist, so an API key always has an expiry. You can set "
                       "the period you want when you create the key. When the key expires, you can delete the old "
                       "connection and create a new one the same way"),
    };
    // The longest list, with ten steps. The private key is copied in step six, before the
    // authorising click in step nine, while PUBLIC KEY has to wait for the key list shown
    // afterwards and comes from its first entry, not from the new second one. Step two applies
    // just to accounts where trading was not enabled before. For this code ip_separator() joins
    // the addresses with a single space.
    table[QStringLiteral("aster")][QStringLiteral("en")] = {
        QStringLiteral("Go to the API section of your account https://www.asterdex.com/en/api-management"),
        QStringLiteral(
            "In the address list block click \"Please enable trading first\" — if you have not done it before"),
        QStringLiteral("Authorise New API Wallet"),
        QStringLiteral("Enter a name for the key in \"API Wallet Name\", for example Quenvale"),
        QStringLiteral("In \"API Wallet Address\" click \"Generate\""),
        QStringLiteral("In the block below copy the private key and paste it into the SECRET KEY field below"),
        QStringLiteral("Under \"API restrictions\" tick \"Perps trading\" and \"Spot trading\""),
        QStringLiteral("In \"IP Restrictions\" paste the list of whitelisted IP addresses from the block under this "
                       "guide and click \"Add\""),
        QStringLiteral("Click \"Authorise\""),
        QStringLiteral("A second entry appears in the list of keys. Use the \"API Wallet Address\" from the first "
                       "entry of the list for the PUBLIC KEY field"),
    };
}

}  // namespace qv::screens::connections::detail
