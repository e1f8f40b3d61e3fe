/*
 * Puts a fixed list of message, block and field names into the shared string table at startup and
 * keeps the table's pointer for each in a _PREHASH_ constant. Code that uses a constant thus has
 * the table's own pointer without a lookup at the point of use. gPrehashEntries then pairs each
 * name's text with the address of its constant, and gPrehashEntryCount gives the number of rows. A
 * name therefore lives in two places, the definitions and the table, and both have to change
 * together. The pointers are filled by function calls during static initialization, so code that
 * runs that early in other files must not rely on them.
 */
#include "qdmessageprehash.h"

#include "qdmessagestringtable.h"

namespace
{
// Uses getString, which gives back the table's pointer for the text, whereas the handler bridge
// uses findString, so that names from the network aren't added. The names passed here are string
// literals, a set fixed when the program is built.
char const* qdPrehash(const char* name)
{
    return QDMessageStringTable::getInstance()->getString(name);
}
} // namespace

// Initialized with a constant, so unlike the pointers below it has its value before any
// initializer function runs.
F32 const gPrehashVersionNumber = 2.000f;

// The pointers are const, and a const at namespace scope is private to its file unless an earlier
// declaration says extern, so a new name also needs its extern declaration in the header. Until
// the call on its line has run, a pointer is null. Within this file the calls run from top to
// bottom; against the static objects of other files the order isn't fixed.
char const* const _PREHASH_AABBMax = qdPrehash("AABBMax");
char const* const _PREHASH_AABBMin = qdPrehash("AABBMin");
char const* const _PREHASH_AbortXfer = qdPrehash("AbortXfer");
char const* const _PREHASH_AboutText = qdPrehash("AboutText");
// The list is sorted by letters without regard to case, which isn't the byte order of the strings:
// this name precedes AbuserID because "e" comes before "i" after the shared "abuser". Keep to this
// order when adding a name, so that a duplicate shows up next to its twin.
char const* const _PREHASH_AbuseRegionID = qdPrehash("AbuseRegionID");
char const* const _PREHASH_AbuseRegionName = qdPrehash("AbuseRegionName");
char const* const _PREHASH_AbuserID = qdPrehash("AbuserID");
char const* const _PREHASH_AcceptCallingCard = qdPrehash("AcceptCallingCard");
char const* const _PREHASH_AcceptFriendship = qdPrehash("AcceptFriendship");
char const* const _PREHASH_AcceptNotices = qdPrehash("AcceptNotices");
char const* const _PREHASH_Access = qdPrehash("Access");
char const* const _PREHASH_Action = qdPrehash("Action");
char const* const _PREHASH_ActivateGestures = qdPrehash("ActivateGestures");
char const* const _PREHASH_ActivateGroup = qdPrehash("ActivateGroup");
char const* const _PREHASH_ActiveGroupID = qdPrehash("ActiveGroupID");
char const* const _PREHASH_ActualArea = qdPrehash("ActualArea");
// One of several names that end in CircuitCode, next to plain CircuitCode, UseCircuitCode and
// ViewerCircuitCode. They are separate strings with separate pointers, and one can't stand in for
// another.
char const* const _PREHASH_AddCircuitCode = qdPrehash("AddCircuitCode");
char const* const _PREHASH_AddFlags = qdPrehash("AddFlags");
char const* const _PREHASH_AddItem = qdPrehash("AddItem");
char const* const _PREHASH_AgentAccess = qdPrehash("AgentAccess");
// Not the same name as AlertMessage further down; the prefix makes it a string of its own.
char const* const _PREHASH_AgentAlertMessage = qdPrehash("AgentAlertMessage");
char const* const _PREHASH_AgentAnimation = qdPrehash("AgentAnimation");
char const* const _PREHASH_AgentBlock = qdPrehash("AgentBlock");
// The matching answer is spelled with Response, not with Reply as in most request and answer pairs
// of this list. Take the suffix from the list rather than deriving it.
char const* const _PREHASH_AgentCachedTexture = qdPrehash("AgentCachedTexture");
char const* const _PREHASH_AgentCachedTextureResponse = qdPrehash("AgentCachedTextureResponse");
char const* const _PREHASH_AgentCount = qdPrehash("AgentCount");
// AgentData, AgentDataUpdate and AgentDataUpdateRequest share a beginning, but each has its own
// pointer. A comparison of pointers doesn't see the common prefix, so code that wants to treat
// them alike has to name all three.
char const* const _PREHASH_AgentData = qdPrehash("AgentData");
char const* const _PREHASH_AgentDataUpdate = qdPrehash("AgentDataUpdate");
char const* const _PREHASH_AgentDataUpdateRequest = qdPrehash("AgentDataUpdateRequest");
char const* const _PREHASH_AgentDropGroup = qdPrehash("AgentDropGroup");
char const* const _PREHASH_AgentFOV = qdPrehash("AgentFOV");
// Differs from AgentData by the word in the middle, and the Update forms of both exist too; the
// four constants have one type, so the compiler doesn't notice a mix-up.
char const* const _PREHASH_AgentGroupData = qdPrehash("AgentGroupData");
char const* const _PREHASH_AgentGroupDataUpdate = qdPrehash("AgentGroupDataUpdate");
char const* const _PREHASH_AgentHeightWidth = qdPrehash("AgentHeightWidth");
char const* const _PREHASH_AgentID = qdPrehash("AgentID");
char const* const _PREHASH_AgentInfo = qdPrehash("AgentInfo");
char const* const _PREHASH_AgentIsNowWearing = qdPrehash("AgentIsNowWearing");
char const* const _PREHASH_AgentLegacyAccess = qdPrehash("AgentLegacyAccess");
char const* const _PREHASH_AgentList = qdPrehash("AgentList");
char const* const _PREHASH_AgentMaxAccess = qdPrehash("AgentMaxAccess");
char const* const _PREHASH_AgentMovementComplete = qdPrehash("AgentMovementComplete");
char const* const _PREHASH_AgentPause = qdPrehash("AgentPause");
// AgentPos and AgentPosition are both in the list as different strings. The short form isn't an
// alias of the long one: looking up a field by the wrong one asks for another name.
char const* const _PREHASH_AgentPos = qdPrehash("AgentPos");
char const* const _PREHASH_AgentPosition = qdPrehash("AgentPosition");
char const* const _PREHASH_AgentPowers = qdPrehash("AgentPowers");
char const* const _PREHASH_AgentQuitCopy = qdPrehash("AgentQuitCopy");
char const* const _PREHASH_AgentRelated = qdPrehash("AgentRelated");
char const* const _PREHASH_AgentRequestSit = qdPrehash("AgentRequestSit");
char const* const _PREHASH_AgentResume = qdPrehash("AgentResume");
// Shows the order without regard to case: Agents, AgentSetAppearance, AgentsInView, AgentSit.
// Sorted by byte value, the names with a capital S would all come before Agents, since capitals
// precede small letters in ASCII.
char const* const _PREHASH_Agents = qdPrehash("Agents");
char const* const _PREHASH_AgentSetAppearance = qdPrehash("AgentSetAppearance");
char const* const _PREHASH_AgentsInView = qdPrehash("AgentsInView");
char const* const _PREHASH_AgentSit = qdPrehash("AgentSit");
char const* const _PREHASH_AgentTextures = qdPrehash("AgentTextures");
char const* const _PREHASH_AgentThrottle = qdPrehash("AgentThrottle");
char const* const _PREHASH_AgentUpdate = qdPrehash("AgentUpdate");
char const* const _PREHASH_AgentVel = qdPrehash("AgentVel");
char const* const _PREHASH_AgentWearablesRequest = qdPrehash("AgentWearablesRequest");
char const* const _PREHASH_AgentWearablesUpdate = qdPrehash("AgentWearablesUpdate");
char const* const _PREHASH_AgeVerificationBlock = qdPrehash("AgeVerificationBlock");
// The names of this group use the singular AggregatePerm before a further word, while the bare
// form below is the plural AggregatePerms. Leaving off the s there gives a constant that doesn't
// exist, which the compiler reports.
char const* const _PREHASH_AggregatePermInventory = qdPrehash("AggregatePermInventory");
char const* const _PREHASH_AggregatePermNextOwner = qdPrehash("AggregatePermNextOwner");
char const* const _PREHASH_AggregatePerms = qdPrehash("AggregatePerms");
// Here the Owner suffix separates two full names; AggregatePermTextures isn't a group that
// includes the Owner form.
char const* const _PREHASH_AggregatePermTextures = qdPrehash("AggregatePermTextures");
char const* const _PREHASH_AggregatePermTexturesOwner = qdPrehash("AggregatePermTexturesOwner");
char const* const _PREHASH_AlertData = qdPrehash("AlertData");
char const* const _PREHASH_AlertInfo = qdPrehash("AlertInfo");
// Two shorter names, AlertData and AlertInfo, stand beside this one. All three are plain strings
// to the table, which records nothing about whether a name is a message, a block or a field.
char const* const _PREHASH_AlertMessage = qdPrehash("AlertMessage");
char const* const _PREHASH_AllowPublish = qdPrehash("AllowPublish");
char const* const _PREHASH_AlreadyVoted = qdPrehash("AlreadyVoted");
char const* const _PREHASH_AlwaysRun = qdPrehash("AlwaysRun");
char const* const _PREHASH_Amount = qdPrehash("Amount");
char const* const _PREHASH_Animation = qdPrehash("Animation");
char const* const _PREHASH_AnimationData = qdPrehash("AnimationData");
char const* const _PREHASH_AnimationList = qdPrehash("AnimationList");
char const* const _PREHASH_AnimationSourceList = qdPrehash("AnimationSourceList");
// The short AnimID sits beside the names that spell out Animation. The text must be taken as it
// stands, because writing the word in full would intern a different string.
char const* const _PREHASH_AnimID = qdPrehash("AnimID");
char const* const _PREHASH_AnimSequenceID = qdPrehash("AnimSequenceID");
char const* const _PREHASH_AnyAVSounds = qdPrehash("AnyAVSounds");
char const* const _PREHASH_AppearanceData = qdPrehash("AppearanceData");
char const* const _PREHASH_AppearanceHover = qdPrehash("AppearanceHover");
char const* const _PREHASH_AppearanceVersion = qdPrehash("AppearanceVersion");
char const* const _PREHASH_Arc = qdPrehash("Arc");
char const* const _PREHASH_Area = qdPrehash("Area");
char const* const _PREHASH_Aspect = qdPrehash("Aspect");
char const* const _PREHASH_AssetBlock = qdPrehash("AssetBlock");
char const* const _PREHASH_AssetData = qdPrehash("AssetData");
char const* const _PREHASH_AssetID = qdPrehash("AssetID");
char const* const _PREHASH_AssetType = qdPrehash("AssetType");
char const* const _PREHASH_AssetUploadComplete = qdPrehash("AssetUploadComplete");
char const* const _PREHASH_AssetUploadRequest = qdPrehash("AssetUploadRequest");
char const* const _PREHASH_AtAxis = qdPrehash("AtAxis");
char const* const _PREHASH_AtomicPassObject = qdPrehash("AtomicPassObject");
char const* const _PREHASH_AttachedSound = qdPrehash("AttachedSound");
char const* const _PREHASH_AttachedSoundGainChange = qdPrehash("AttachedSoundGainChange");
char const* const _PREHASH_AttachmentBlock = qdPrehash("AttachmentBlock");
char const* const _PREHASH_AttachmentNeedsSave = qdPrehash("AttachmentNeedsSave");
// AttachmentPoint and AttachmentPt are both present and aren't interchangeable. Each constant
// carries the spelling of its own identifier, so the identifier tells which string is being used.
char const* const _PREHASH_AttachmentPoint = qdPrehash("AttachmentPoint");
char const* const _PREHASH_AttachmentPt = qdPrehash("AttachmentPt");
char const* const _PREHASH_Auction = qdPrehash("Auction");
char const* const _PREHASH_AuctionData = qdPrehash("AuctionData");
char const* const _PREHASH_AuctionID = qdPrehash("AuctionID");
char const* const _PREHASH_Audible = qdPrehash("Audible");
// AuthBuyerID and AuthorizedBuyerID are another short and long pair of separate names; joining
// them would change the string seen by whatever code uses the constant that goes away.
char const* const _PREHASH_AuthBuyerID = qdPrehash("AuthBuyerID");
char const* const _PREHASH_AuthorizedBuyerID = qdPrehash("AuthorizedBuyerID");
char const* const _PREHASH_AutoPilot = qdPrehash("AutoPilot");
char const* const _PREHASH_AutosaveData = qdPrehash("AutosaveData");
char const* const _PREHASH_AvatarAnimation = qdPrehash("AvatarAnimation");
char const* const _PREHASH_AvatarAppearance = qdPrehash("AvatarAppearance");
char const* const _PREHASH_AvatarClassifiedReply = qdPrehash("AvatarClassifiedReply");
char const* const _PREHASH_AvatarGroupsReply = qdPrehash("AvatarGroupsReply");
char const* const _PREHASH_AvatarID = qdPrehash("AvatarID");
char const* const _PREHASH_AvatarInterestsReply = qdPrehash("AvatarInterestsReply");
char const* const _PREHASH_AvatarInterestsUpdate = qdPrehash("AvatarInterestsUpdate");
char const* const _PREHASH_AvatarNotesReply = qdPrehash("AvatarNotesReply");
char const* const _PREHASH_AvatarNotesUpdate = qdPrehash("AvatarNotesUpdate");
char const* const _PREHASH_AvatarPickerReply = qdPrehash("AvatarPickerReply");
char const* const _PREHASH_AvatarPickerRequest = qdPrehash("AvatarPickerRequest");
// Several names in this list come twice, once plain and once with Backend added, as here and with
// the Dir queries. The longer one is a full name of its own, so a handler registered for the plain
// name isn't thereby registered for the Backend one.
char const* const _PREHASH_AvatarPickerRequestBackend = qdPrehash("AvatarPickerRequestBackend");
char const* const _PREHASH_AvatarPicksReply = qdPrehash("AvatarPicksReply");
char const* const _PREHASH_AvatarPropertiesReply = qdPrehash("AvatarPropertiesReply");
char const* const _PREHASH_AvatarPropertiesRequest = qdPrehash("AvatarPropertiesRequest");
char const* const _PREHASH_AvatarPropertiesRequestBackend = qdPrehash("AvatarPropertiesRequestBackend");
char const* const _PREHASH_AvatarPropertiesUpdate = qdPrehash("AvatarPropertiesUpdate");
char const* const _PREHASH_AvatarSitResponse = qdPrehash("AvatarSitResponse");
char const* const _PREHASH_AvatarTextureUpdate = qdPrehash("AvatarTextureUpdate");
// AvgAgentsInView is distinct from AgentsInView above; the prefix is part of the string.
char const* const _PREHASH_AvgAgentsInView = qdPrehash("AvgAgentsInView");
char const* const _PREHASH_AvgViewerFPS = qdPrehash("AvgViewerFPS");
// A short word such as Balance also occurs inside longer names, among them MoneyBalance and
// MoneyBalanceReply. Searching the sources for the identifier with its _PREHASH_ prefix and as a
// whole word avoids false hits.
char const* const _PREHASH_Balance = qdPrehash("Balance");
char const* const _PREHASH_BaseMask = qdPrehash("BaseMask");
char const* const _PREHASH_BillableArea = qdPrehash("BillableArea");
char const* const _PREHASH_BillableFactor = qdPrehash("BillableFactor");
char const* const _PREHASH_BinaryBucket = qdPrehash("BinaryBucket");
char const* const _PREHASH_Bitmap = qdPrehash("Bitmap");
char const* const _PREHASH_Body = qdPrehash("Body");
char const* const _PREHASH_BodyRotation = qdPrehash("BodyRotation");
char const* const _PREHASH_BornOn = qdPrehash("BornOn");
char const* const _PREHASH_Bottom = qdPrehash("Bottom");
char const* const _PREHASH_BrushSize = qdPrehash("BrushSize");
// The word order varies among the inventory names: BulkUpdateInventory here, UpdateInventoryItem
// and UpdateCreateInventoryItem further down. The place in the list follows the first letters, so
// related names may stand far apart.
char const* const _PREHASH_BulkUpdateInventory = qdPrehash("BulkUpdateInventory");
char const* const _PREHASH_ButtonData = qdPrehash("ButtonData");
char const* const _PREHASH_ButtonIndex = qdPrehash("ButtonIndex");
char const* const _PREHASH_ButtonLabel = qdPrehash("ButtonLabel");
// Buttons is the plural; there is no bare singular, just ButtonData, ButtonIndex, ButtonLabel and
// PayButton.
char const* const _PREHASH_Buttons = qdPrehash("Buttons");
char const* const _PREHASH_BuyerID = qdPrehash("BuyerID");
char const* const _PREHASH_BuyObjectInventory = qdPrehash("BuyObjectInventory");
char const* const _PREHASH_BypassRaycast = qdPrehash("BypassRaycast");
char const* const _PREHASH_Bytes = qdPrehash("Bytes");
char const* const _PREHASH_CacheID = qdPrehash("CacheID");
char const* const _PREHASH_CacheMissType = qdPrehash("CacheMissType");
char const* const _PREHASH_CallbackID = qdPrehash("CallbackID");
char const* const _PREHASH_CameraAtAxis = qdPrehash("CameraAtAxis");
// One word apart from CameraAtAxis: the ending alone tells the two strings apart, and both
// constants have the same type.
char const* const _PREHASH_CameraAtOffset = qdPrehash("CameraAtOffset");
char const* const _PREHASH_CameraCenter = qdPrehash("CameraCenter");
char const* const _PREHASH_CameraCollidePlane = qdPrehash("CameraCollidePlane");
char const* const _PREHASH_CameraConstraint = qdPrehash("CameraConstraint");
char const* const _PREHASH_CameraEyeOffset = qdPrehash("CameraEyeOffset");
char const* const _PREHASH_CameraLeftAxis = qdPrehash("CameraLeftAxis");
char const* const _PREHASH_CameraProperty = qdPrehash("CameraProperty");
char const* const _PREHASH_CameraUpAxis = qdPrehash("CameraUpAxis");
char const* const _PREHASH_CanAcceptAgents = qdPrehash("CanAcceptAgents");
char const* const _PREHASH_CanAcceptTasks = qdPrehash("CanAcceptTasks");
char const* const _PREHASH_CancelAuction = qdPrehash("CancelAuction");
char const* const _PREHASH_CandidateID = qdPrehash("CandidateID");
char const* const _PREHASH_Category = qdPrehash("Category");
char const* const _PREHASH_CategoryID = qdPrehash("CategoryID");
char const* const _PREHASH_Center = qdPrehash("Center");
// Change, ChangedGrid and ChangeInventoryItemFlags follow one another because the next letters
// compared are the end of the string, then "d", then "i".
char const* const _PREHASH_Change = qdPrehash("Change");
char const* const _PREHASH_ChangedGrid = qdPrehash("ChangedGrid");
char const* const _PREHASH_ChangeInventoryItemFlags = qdPrehash("ChangeInventoryItemFlags");
char const* const _PREHASH_ChangeUserRights = qdPrehash("ChangeUserRights");
// Channel, ChannelID and ChannelType are three names, and ChatChannel is a fourth. None is derived
// from another at run time.
char const* const _PREHASH_Channel = qdPrehash("Channel");
char const* const _PREHASH_ChannelID = qdPrehash("ChannelID");
char const* const _PREHASH_ChannelType = qdPrehash("ChannelType");
char const* const _PREHASH_Charter = qdPrehash("Charter");
char const* const _PREHASH_CharterMember = qdPrehash("CharterMember");
char const* const _PREHASH_ChatChannel = qdPrehash("ChatChannel");
char const* const _PREHASH_ChatData = qdPrehash("ChatData");
char const* const _PREHASH_ChatFlags = qdPrehash("ChatFlags");
char const* const _PREHASH_ChatFromSimulator = qdPrehash("ChatFromSimulator");
char const* const _PREHASH_ChatFromViewer = qdPrehash("ChatFromViewer");
char const* const _PREHASH_ChatNormalOffset = qdPrehash("ChatNormalOffset");
char const* const _PREHASH_ChatNormalRange = qdPrehash("ChatNormalRange");
char const* const _PREHASH_ChatPass = qdPrehash("ChatPass");
char const* const _PREHASH_ChatShoutOffset = qdPrehash("ChatShoutOffset");
char const* const _PREHASH_ChatShoutRange = qdPrehash("ChatShoutRange");
char const* const _PREHASH_ChatType = qdPrehash("ChatType");
char const* const _PREHASH_ChatWhisperOffset = qdPrehash("ChatWhisperOffset");
char const* const _PREHASH_ChatWhisperRange = qdPrehash("ChatWhisperRange");
char const* const _PREHASH_CheckFlags = qdPrehash("CheckFlags");
char const* const _PREHASH_CheckParcelAuctions = qdPrehash("CheckParcelAuctions");
char const* const _PREHASH_CheckParcelSales = qdPrehash("CheckParcelSales");
char const* const _PREHASH_ChildAgentAlive = qdPrehash("ChildAgentAlive");
char const* const _PREHASH_ChildAgentDying = qdPrehash("ChildAgentDying");
char const* const _PREHASH_ChildAgentPositionUpdate = qdPrehash("ChildAgentPositionUpdate");
char const* const _PREHASH_ChildAgentUnknown = qdPrehash("ChildAgentUnknown");
char const* const _PREHASH_ChildAgentUpdate = qdPrehash("ChildAgentUpdate");
char const* const _PREHASH_CircuitCode = qdPrehash("CircuitCode");
char const* const _PREHASH_CircuitInfo = qdPrehash("CircuitInfo");
char const* const _PREHASH_ClaimDate = qdPrehash("ClaimDate");
char const* const _PREHASH_ClaimPrice = qdPrehash("ClaimPrice");
// Deletion has a plain and a God form for classifieds and picks, while events have just
// EventGodDelete in this list. A constant for a missing form has to be added, to the definitions
// and to the table, before code can use it.
char const* const _PREHASH_ClassifiedDelete = qdPrehash("ClassifiedDelete");
char const* const _PREHASH_ClassifiedFlags = qdPrehash("ClassifiedFlags");
char const* const _PREHASH_ClassifiedGodDelete = qdPrehash("ClassifiedGodDelete");
char const* const _PREHASH_ClassifiedID = qdPrehash("ClassifiedID");
char const* const _PREHASH_ClassifiedInfoReply = qdPrehash("ClassifiedInfoReply");
char const* const _PREHASH_ClassifiedInfoRequest = qdPrehash("ClassifiedInfoRequest");
char const* const _PREHASH_ClassifiedInfoUpdate = qdPrehash("ClassifiedInfoUpdate");
char const* const _PREHASH_ClearFollowCamProperties = qdPrehash("ClearFollowCamProperties");
char const* const _PREHASH_ClickAction = qdPrehash("ClickAction");
char const* const _PREHASH_CloseCircuit = qdPrehash("CloseCircuit");
char const* const _PREHASH_CoarseLocationUpdate = qdPrehash("CoarseLocationUpdate");
// Code and Codec differ by one letter and are neighbours, so check the last letter when editing
// either line.
char const* const _PREHASH_Code = qdPrehash("Code");
char const* const _PREHASH_Codec = qdPrehash("Codec");
char const* const _PREHASH_CofVersion = qdPrehash("CofVersion");
char const* const _PREHASH_Color = qdPrehash("Color");
char const* const _PREHASH_Command = qdPrehash("Command");
char const* const _PREHASH_CommandBlock = qdPrehash("CommandBlock");
char const* const _PREHASH_CompleteAgentMovement = qdPrehash("CompleteAgentMovement");
// The auction names don't share a word order: CancelAuction, CompleteAuction, StartAuction and
// ViewerStartAuction end in Auction, while ConfirmAuctionStart ends in Start.
char const* const _PREHASH_CompleteAuction = qdPrehash("CompleteAuction");
// The counterpart is StartPingCheck, which is sorted under S; the two share the ending, not the
// beginning.
char const* const _PREHASH_CompletePingCheck = qdPrehash("CompletePingCheck");
char const* const _PREHASH_CompoundMsgID = qdPrehash("CompoundMsgID");
char const* const _PREHASH_Compressed = qdPrehash("Compressed");
char const* const _PREHASH_ConfirmAuctionStart = qdPrehash("ConfirmAuctionStart");
// Belongs beside EnableSimulator and DisableSimulator by its text, but stands under C because the
// first word decides the place.
char const* const _PREHASH_ConfirmEnableSimulator = qdPrehash("ConfirmEnableSimulator");
char const* const _PREHASH_ConfirmXferPacket = qdPrehash("ConfirmXferPacket");
char const* const _PREHASH_Contribution = qdPrehash("Contribution");
char const* const _PREHASH_ControlFlags = qdPrehash("ControlFlags");
char const* const _PREHASH_Controls = qdPrehash("Controls");
char const* const _PREHASH_CopyCenters = qdPrehash("CopyCenters");
char const* const _PREHASH_CopyInventoryFromNotecard = qdPrehash("CopyInventoryFromNotecard");
char const* const _PREHASH_CopyInventoryItem = qdPrehash("CopyInventoryItem");
char const* const _PREHASH_CopyRotates = qdPrehash("CopyRotates");
char const* const _PREHASH_Count = qdPrehash("Count");
char const* const _PREHASH_CovenantID = qdPrehash("CovenantID");
char const* const _PREHASH_CovenantTimestamp = qdPrehash("CovenantTimestamp");
char const* const _PREHASH_Cover = qdPrehash("Cover");
// An abbreviation in capitals is sorted as if it were in small letters: "crc" falls between
// "cover" and "creategroupreply".
char const* const _PREHASH_CRC = qdPrehash("CRC");
char const* const _PREHASH_CreateGroupReply = qdPrehash("CreateGroupReply");
char const* const _PREHASH_CreateGroupRequest = qdPrehash("CreateGroupRequest");
char const* const _PREHASH_CreateInventoryFolder = qdPrehash("CreateInventoryFolder");
char const* const _PREHASH_CreateInventoryItem = qdPrehash("CreateInventoryItem");
char const* const _PREHASH_CreateLandmarkForEvent = qdPrehash("CreateLandmarkForEvent");
char const* const _PREHASH_CreateNewOutfitAttachments = qdPrehash("CreateNewOutfitAttachments");
// Three names end in TrustedCircuit, starting with Create, Deny and Request. They are unrelated
// strings to the table; any link between them must be made by the code that handles the messages.
char const* const _PREHASH_CreateTrustedCircuit = qdPrehash("CreateTrustedCircuit");
char const* const _PREHASH_CreationDate = qdPrehash("CreationDate");
// Creator and CreatorID are both in use as names. The ID suffix is part of the text and not a
// conversion applied to the shorter one.
char const* const _PREHASH_Creator = qdPrehash("Creator");
char const* const _PREHASH_CreatorID = qdPrehash("CreatorID");
char const* const _PREHASH_CrossedRegion = qdPrehash("CrossedRegion");
char const* const _PREHASH_CurrentInterval = qdPrehash("CurrentInterval");
// Very general words such as Data, Name, Type and Value are interned once and shared by all code
// that uses the constant. The pointer alone therefore doesn't say which message or block a field
// belongs to; the block name has to be given along with it.
char const* const _PREHASH_Data = qdPrehash("Data");
char const* const _PREHASH_DataBlock = qdPrehash("DataBlock");
char const* const _PREHASH_DataHomeLocationReply = qdPrehash("DataHomeLocationReply");
char const* const _PREHASH_DataHomeLocationRequest = qdPrehash("DataHomeLocationRequest");
char const* const _PREHASH_DataPacket = qdPrehash("DataPacket");
char const* const _PREHASH_DataServerLogout = qdPrehash("DataServerLogout");
// Date and DateUTC are separate names, so code must ask for the one that the message in question
// really carries.
char const* const _PREHASH_Date = qdPrehash("Date");
char const* const _PREHASH_DateUTC = qdPrehash("DateUTC");
char const* const _PREHASH_DeactivateGestures = qdPrehash("DeactivateGestures");
char const* const _PREHASH_DeclineCallingCard = qdPrehash("DeclineCallingCard");
char const* const _PREHASH_DeclineFriendship = qdPrehash("DeclineFriendship");
char const* const _PREHASH_DefaultPayPrice = qdPrehash("DefaultPayPrice");
char const* const _PREHASH_Delete = qdPrehash("Delete");
char const* const _PREHASH_DeleteOnCompletion = qdPrehash("DeleteOnCompletion");
char const* const _PREHASH_DenyTrustedCircuit = qdPrehash("DenyTrustedCircuit");
// Capitals vary within this group: DeRezAck and DeRezObject have a capital R, DerezContainer
// doesn't. Both the identifier and the literal keep the difference, and evening it out in the
// literal would intern another string.
char const* const _PREHASH_DeRezAck = qdPrehash("DeRezAck");
char const* const _PREHASH_DerezContainer = qdPrehash("DerezContainer");
char const* const _PREHASH_DeRezObject = qdPrehash("DeRezObject");
char const* const _PREHASH_Desc = qdPrehash("Desc");
// Spelled with "dents" at the end, as are FetchInventoryDescendents, InventoryDescendents and
// PurgeInventoryDescendents. The spelling is part of the string that gets interned, so a change to
// it is a change of name and not a cosmetic one.
char const* const _PREHASH_Descendents = qdPrehash("Descendents");
char const* const _PREHASH_Description = qdPrehash("Description");
// DestID and DestinationID are both listed, with Destination between them; the short one isn't an
// abbreviation that the table resolves.
char const* const _PREHASH_DestID = qdPrehash("DestID");
char const* const _PREHASH_Destination = qdPrehash("Destination");
char const* const _PREHASH_DestinationID = qdPrehash("DestinationID");
char const* const _PREHASH_DetachAttachmentIntoInv = qdPrehash("DetachAttachmentIntoInv");
char const* const _PREHASH_Details = qdPrehash("Details");
char const* const _PREHASH_Dialog = qdPrehash("Dialog");
char const* const _PREHASH_Digest = qdPrehash("Digest");
// The Dir names come as a query, a Backend query and a reply. DirEventsReply, DirGroupsReply and
// DirPeopleReply have no query of the same stem here, so a query name can't be formed by replacing
// the ending.
char const* const _PREHASH_DirClassifiedQuery = qdPrehash("DirClassifiedQuery");
char const* const _PREHASH_DirClassifiedQueryBackend = qdPrehash("DirClassifiedQueryBackend");
char const* const _PREHASH_DirClassifiedReply = qdPrehash("DirClassifiedReply");
char const* const _PREHASH_Direction = qdPrehash("Direction");
char const* const _PREHASH_DirectoryVisibility = qdPrehash("DirectoryVisibility");
char const* const _PREHASH_DirEventsReply = qdPrehash("DirEventsReply");
char const* const _PREHASH_DirFindQuery = qdPrehash("DirFindQuery");
char const* const _PREHASH_DirFindQueryBackend = qdPrehash("DirFindQueryBackend");
char const* const _PREHASH_DirGroupsReply = qdPrehash("DirGroupsReply");
char const* const _PREHASH_DirLandQuery = qdPrehash("DirLandQuery");
char const* const _PREHASH_DirLandQueryBackend = qdPrehash("DirLandQueryBackend");
char const* const _PREHASH_DirLandReply = qdPrehash("DirLandReply");
char const* const _PREHASH_DirPeopleReply = qdPrehash("DirPeopleReply");
char const* const _PREHASH_DirPlacesQuery = qdPrehash("DirPlacesQuery");
char const* const _PREHASH_DirPlacesQueryBackend = qdPrehash("DirPlacesQueryBackend");
char const* const _PREHASH_DirPlacesReply = qdPrehash("DirPlacesReply");
char const* const _PREHASH_DirPopularQuery = qdPrehash("DirPopularQuery");
char const* const _PREHASH_DirPopularQueryBackend = qdPrehash("DirPopularQueryBackend");
char const* const _PREHASH_DirPopularReply = qdPrehash("DirPopularReply");
char const* const _PREHASH_DisableSimulator = qdPrehash("DisableSimulator");
char const* const _PREHASH_DiscardLevel = qdPrehash("DiscardLevel");
char const* const _PREHASH_Disconnect = qdPrehash("Disconnect");
char const* const _PREHASH_DownloadPriority = qdPrehash("DownloadPriority");
char const* const _PREHASH_DownloadTotals = qdPrehash("DownloadTotals");
// Single words like Dropped or Resent look like flags, but here they are no more than text; the
// code that reads the field decides its type.
char const* const _PREHASH_Dropped = qdPrehash("Dropped");
char const* const _PREHASH_DuplicateFlags = qdPrehash("DuplicateFlags");
char const* const _PREHASH_Duration = qdPrehash("Duration");
char const* const _PREHASH_Dwell = qdPrehash("Dwell");
char const* const _PREHASH_DwellInfo = qdPrehash("DwellInfo");
char const* const _PREHASH_East = qdPrehash("East");
char const* const _PREHASH_EconomyData = qdPrehash("EconomyData");
char const* const _PREHASH_EconomyDataRequest = qdPrehash("EconomyDataRequest");
char const* const _PREHASH_EdgeData = qdPrehash("EdgeData");
char const* const _PREHASH_EdgeDataPacket = qdPrehash("EdgeDataPacket");
char const* const _PREHASH_Effect = qdPrehash("Effect");
char const* const _PREHASH_EjectData = qdPrehash("EjectData");
char const* const _PREHASH_EjecteeID = qdPrehash("EjecteeID");
char const* const _PREHASH_EjectGroupMemberReply = qdPrehash("EjectGroupMemberReply");
char const* const _PREHASH_EjectGroupMemberRequest = qdPrehash("EjectGroupMemberRequest");
char const* const _PREHASH_EjectUser = qdPrehash("EjectUser");
// EMail has a capital M, EmailMessageReply and EmailMessageRequest don't, and IMViaEMail does
// again. The order without regard to case still keeps EMail ahead of the two Email names.
char const* const _PREHASH_EMail = qdPrehash("EMail");
char const* const _PREHASH_EmailMessageReply = qdPrehash("EmailMessageReply");
char const* const _PREHASH_EmailMessageRequest = qdPrehash("EmailMessageRequest");
// Enabled precedes EnableSimulator since "d" comes before "s"; the capital S plays no part in the
// comparison.
char const* const _PREHASH_Enabled = qdPrehash("Enabled");
char const* const _PREHASH_EnableSimulator = qdPrehash("EnableSimulator");
// The start has two names, StartDate and StartDateTime, whereas the end has this one alone, so
// there is no EndDate constant to pair with StartDate.
char const* const _PREHASH_EndDateTime = qdPrehash("EndDateTime");
char const* const _PREHASH_EndPointID = qdPrehash("EndPointID");
char const* const _PREHASH_EnergyEfficiency = qdPrehash("EnergyEfficiency");
char const* const _PREHASH_EnergyLevel = qdPrehash("EnergyLevel");
// Error and ErrorMessage are independent entries; asking for the first doesn't match the second.
char const* const _PREHASH_Error = qdPrehash("Error");
char const* const _PREHASH_ErrorMessage = qdPrehash("ErrorMessage");
char const* const _PREHASH_EstateCovenantReply = qdPrehash("EstateCovenantReply");
char const* const _PREHASH_EstateCovenantRequest = qdPrehash("EstateCovenantRequest");
char const* const _PREHASH_EstateID = qdPrehash("EstateID");
char const* const _PREHASH_EstateName = qdPrehash("EstateName");
char const* const _PREHASH_EstateOwnerID = qdPrehash("EstateOwnerID");
char const* const _PREHASH_EstateOwnerMessage = qdPrehash("EstateOwnerMessage");
char const* const _PREHASH_EventData = qdPrehash("EventData");
char const* const _PREHASH_EventFlags = qdPrehash("EventFlags");
char const* const _PREHASH_EventGodDelete = qdPrehash("EventGodDelete");
char const* const _PREHASH_EventID = qdPrehash("EventID");
char const* const _PREHASH_EventInfoReply = qdPrehash("EventInfoReply");
char const* const _PREHASH_EventInfoRequest = qdPrehash("EventInfoRequest");
char const* const _PREHASH_EventLocationReply = qdPrehash("EventLocationReply");
char const* const _PREHASH_EventLocationRequest = qdPrehash("EventLocationRequest");
// The add and remove requests differ in the middle of the name. Their long common beginning makes
// them look alike in a listing, so compare the whole identifier when one is replaced by the other.
char const* const _PREHASH_EventNotificationAddRequest = qdPrehash("EventNotificationAddRequest");
char const* const _PREHASH_EventNotificationRemoveRequest = qdPrehash("EventNotificationRemoveRequest");
char const* const _PREHASH_EveryoneMask = qdPrehash("EveryoneMask");
char const* const _PREHASH_ExBlock = qdPrehash("ExBlock");
char const* const _PREHASH_Experience = qdPrehash("Experience");
char const* const _PREHASH_ExperienceID = qdPrehash("ExperienceID");
char const* const _PREHASH_ExpirationDate = qdPrehash("ExpirationDate");
// ExternalRegionIP has a sibling InternalRegionIP under I, which differs in its first letters
// alone.
char const* const _PREHASH_ExternalRegionIP = qdPrehash("ExternalRegionIP");
// A digit sorts before a letter, so the order is Extra, Extra2, ExtraParams.
char const* const _PREHASH_Extra = qdPrehash("Extra");
char const* const _PREHASH_Extra2 = qdPrehash("Extra2");
char const* const _PREHASH_ExtraParams = qdPrehash("ExtraParams");
char const* const _PREHASH_FaceIndex = qdPrehash("FaceIndex");
char const* const _PREHASH_FailedResends = qdPrehash("FailedResends");
char const* const _PREHASH_FailStats = qdPrehash("FailStats");
char const* const _PREHASH_FailureInfo = qdPrehash("FailureInfo");
char const* const _PREHASH_FailureType = qdPrehash("FailureType");
char const* const _PREHASH_Far = qdPrehash("Far");
char const* const _PREHASH_FeatureDisabled = qdPrehash("FeatureDisabled");
char const* const _PREHASH_FetchFolders = qdPrehash("FetchFolders");
char const* const _PREHASH_FetchInventory = qdPrehash("FetchInventory");
char const* const _PREHASH_FetchInventoryDescendents = qdPrehash("FetchInventoryDescendents");
char const* const _PREHASH_FetchInventoryReply = qdPrehash("FetchInventoryReply");
char const* const _PREHASH_FetchItems = qdPrehash("FetchItems");
char const* const _PREHASH_Field = qdPrehash("Field");
char const* const _PREHASH_FileData = qdPrehash("FileData");
// Filename is written as one word, but FilePath and HostName have a capital in the middle.
// SimFilename and ViewerFilename follow the form of Filename.
char const* const _PREHASH_Filename = qdPrehash("Filename");
char const* const _PREHASH_FilePath = qdPrehash("FilePath");
char const* const _PREHASH_Filter = qdPrehash("Filter");
char const* const _PREHASH_Final = qdPrehash("Final");
char const* const _PREHASH_FindAgent = qdPrehash("FindAgent");
char const* const _PREHASH_FirstDetachAll = qdPrehash("FirstDetachAll");
char const* const _PREHASH_FirstName = qdPrehash("FirstName");
// The capitals FL are compared as small letters, which places FLAboutText before Flags and
// FLImageID after it.
char const* const _PREHASH_FLAboutText = qdPrehash("FLAboutText");
char const* const _PREHASH_Flags = qdPrehash("Flags");
char const* const _PREHASH_FLImageID = qdPrehash("FLImageID");
char const* const _PREHASH_FolderData = qdPrehash("FolderData");
char const* const _PREHASH_FolderID = qdPrehash("FolderID");
char const* const _PREHASH_Force = qdPrehash("Force");
char const* const _PREHASH_ForceMouselook = qdPrehash("ForceMouselook");
char const* const _PREHASH_ForceObjectSelect = qdPrehash("ForceObjectSelect");
char const* const _PREHASH_ForceScriptControlRelease = qdPrehash("ForceScriptControlRelease");
char const* const _PREHASH_FormFriendship = qdPrehash("FormFriendship");
// ForSale and IsForSale are both in the list, as are GroupOwned and IsGroupOwned; the Is prefix
// makes a different name and not a different reading of the same field.
char const* const _PREHASH_ForSale = qdPrehash("ForSale");
char const* const _PREHASH_FounderID = qdPrehash("FounderID");
char const* const _PREHASH_FOVBlock = qdPrehash("FOVBlock");
char const* const _PREHASH_FPS = qdPrehash("FPS");
char const* const _PREHASH_FreezeUser = qdPrehash("FreezeUser");
char const* const _PREHASH_From = qdPrehash("From");
char const* const _PREHASH_FromAddress = qdPrehash("FromAddress");
// Ends in "Id" with a small d, unlike FromTaskID and most other names of this kind. The ending
// must be typed as it stands, both in the identifier and in the literal.
char const* const _PREHASH_FromAgentId = qdPrehash("FromAgentId");
char const* const _PREHASH_FromAgentName = qdPrehash("FromAgentName");
char const* const _PREHASH_FromGroup = qdPrehash("FromGroup");
char const* const _PREHASH_FromName = qdPrehash("FromName");
char const* const _PREHASH_FromTaskID = qdPrehash("FromTaskID");
char const* const _PREHASH_FrozenData = qdPrehash("FrozenData");
char const* const _PREHASH_FullID = qdPrehash("FullID");
char const* const _PREHASH_FuseBlock = qdPrehash("FuseBlock");
char const* const _PREHASH_Gain = qdPrehash("Gain");
char const* const _PREHASH_GenCounter = qdPrehash("GenCounter");
char const* const _PREHASH_GenericMessage = qdPrehash("GenericMessage");
char const* const _PREHASH_GestureFlags = qdPrehash("GestureFlags");
char const* const _PREHASH_GetScriptRunning = qdPrehash("GetScriptRunning");
// GlobalPos and PosGlobal are both present with the words reversed. They are two strings and two
// pointers, and the compiler accepts either where the other is meant.
char const* const _PREHASH_GlobalPos = qdPrehash("GlobalPos");
char const* const _PREHASH_GlobalX = qdPrehash("GlobalX");
char const* const _PREHASH_GlobalY = qdPrehash("GlobalY");
char const* const _PREHASH_GlobalZ = qdPrehash("GlobalZ");
char const* const _PREHASH_GodID = qdPrehash("GodID");
// Four names are built around KickUser: this one, KickUser, KickUserAck and SystemKickUser. Code
// that handles one of them has to register for the others separately if it wants them too.
char const* const _PREHASH_GodKickUser = qdPrehash("GodKickUser");
// GodLevel keeps a capital L, Godlike doesn't, and neither do the longer names that contain
// Godlike.
char const* const _PREHASH_GodLevel = qdPrehash("GodLevel");
char const* const _PREHASH_Godlike = qdPrehash("Godlike");
char const* const _PREHASH_GodlikeMessage = qdPrehash("GodlikeMessage");
char const* const _PREHASH_GodSessionID = qdPrehash("GodSessionID");
char const* const _PREHASH_GodUpdateRegionInfo = qdPrehash("GodUpdateRegionInfo");
char const* const _PREHASH_GrabOffset = qdPrehash("GrabOffset");
char const* const _PREHASH_GrabOffsetInitial = qdPrehash("GrabOffsetInitial");
char const* const _PREHASH_GrabPosition = qdPrehash("GrabPosition");
char const* const _PREHASH_GrantData = qdPrehash("GrantData");
char const* const _PREHASH_GranterBlock = qdPrehash("GranterBlock");
char const* const _PREHASH_GranterID = qdPrehash("GranterID");
char const* const _PREHASH_GrantGodlikePowers = qdPrehash("GrantGodlikePowers");
char const* const _PREHASH_GrantUserRights = qdPrehash("GrantUserRights");
// GridX and GridY also occur with a prefix, as RedirectGridX and RedirectGridY; both pairs have to
// be used as pairs, since an X from one and a Y from the other compiles just as well.
char const* const _PREHASH_GridX = qdPrehash("GridX");
char const* const _PREHASH_GridY = qdPrehash("GridY");
char const* const _PREHASH_Group = qdPrehash("Group");
char const* const _PREHASH_GroupAccountDetailsReply = qdPrehash("GroupAccountDetailsReply");
char const* const _PREHASH_GroupAccountDetailsRequest = qdPrehash("GroupAccountDetailsRequest");
char const* const _PREHASH_GroupAccountSummaryReply = qdPrehash("GroupAccountSummaryReply");
char const* const _PREHASH_GroupAccountSummaryRequest = qdPrehash("GroupAccountSummaryRequest");
char const* const _PREHASH_GroupAccountTransactionsReply = qdPrehash("GroupAccountTransactionsReply");
char const* const _PREHASH_GroupAccountTransactionsRequest = qdPrehash("GroupAccountTransactionsRequest");
// The reply says ProposalItem in the singular and the request below says Proposals in the plural.
// Swapping Reply for Request in one of them therefore doesn't give the other.
char const* const _PREHASH_GroupActiveProposalItemReply = qdPrehash("GroupActiveProposalItemReply");
char const* const _PREHASH_GroupActiveProposalsRequest = qdPrehash("GroupActiveProposalsRequest");
char const* const _PREHASH_GroupAVSounds = qdPrehash("GroupAVSounds");
char const* const _PREHASH_GroupData = qdPrehash("GroupData");
// GroupDataUpdate is the tail of AgentGroupDataUpdate, yet a separate name; a text search for it
// finds both.
char const* const _PREHASH_GroupDataUpdate = qdPrehash("GroupDataUpdate");
char const* const _PREHASH_GroupID = qdPrehash("GroupID");
char const* const _PREHASH_GroupInsigniaID = qdPrehash("GroupInsigniaID");
char const* const _PREHASH_GroupMask = qdPrehash("GroupMask");
char const* const _PREHASH_GroupMembershipCount = qdPrehash("GroupMembershipCount");
char const* const _PREHASH_GroupMembersReply = qdPrehash("GroupMembersReply");
char const* const _PREHASH_GroupMembersRequest = qdPrehash("GroupMembersRequest");
char const* const _PREHASH_GroupName = qdPrehash("GroupName");
char const* const _PREHASH_GroupNoticeAdd = qdPrehash("GroupNoticeAdd");
char const* const _PREHASH_GroupNoticeID = qdPrehash("GroupNoticeID");
// Singular here and plural in GroupNoticesListRequest below: one stem has no List in it, the other
// does, and each is a complete name.
char const* const _PREHASH_GroupNoticeRequest = qdPrehash("GroupNoticeRequest");
char const* const _PREHASH_GroupNoticesListReply = qdPrehash("GroupNoticesListReply");
char const* const _PREHASH_GroupNoticesListRequest = qdPrehash("GroupNoticesListRequest");
char const* const _PREHASH_GroupOwned = qdPrehash("GroupOwned");
char const* const _PREHASH_GroupPowers = qdPrehash("GroupPowers");
char const* const _PREHASH_GroupPrims = qdPrehash("GroupPrims");
char const* const _PREHASH_GroupProfileReply = qdPrehash("GroupProfileReply");
char const* const _PREHASH_GroupProfileRequest = qdPrehash("GroupProfileRequest");
char const* const _PREHASH_GroupProposalBallot = qdPrehash("GroupProposalBallot");
char const* const _PREHASH_GroupRoleChanges = qdPrehash("GroupRoleChanges");
char const* const _PREHASH_GroupRoleDataReply = qdPrehash("GroupRoleDataReply");
char const* const _PREHASH_GroupRoleDataRequest = qdPrehash("GroupRoleDataRequest");
char const* const _PREHASH_GroupRoleMembersReply = qdPrehash("GroupRoleMembersReply");
char const* const _PREHASH_GroupRoleMembersRequest = qdPrehash("GroupRoleMembersRequest");
char const* const _PREHASH_GroupRolesCount = qdPrehash("GroupRolesCount");
char const* const _PREHASH_GroupRoleUpdate = qdPrehash("GroupRoleUpdate");
char const* const _PREHASH_GroupTaxCurrent = qdPrehash("GroupTaxCurrent");
char const* const _PREHASH_GroupTaxEstimate = qdPrehash("GroupTaxEstimate");
// The bare GroupTitle comes first, then the two GroupTitles names, then GroupTitleUpdate, because
// "s" precedes "u". The s in the middle is easy to overlook.
char const* const _PREHASH_GroupTitle = qdPrehash("GroupTitle");
char const* const _PREHASH_GroupTitlesReply = qdPrehash("GroupTitlesReply");
char const* const _PREHASH_GroupTitlesRequest = qdPrehash("GroupTitlesRequest");
char const* const _PREHASH_GroupTitleUpdate = qdPrehash("GroupTitleUpdate");
// As with the active proposals, the reply has the word Item that its request lacks, so the pair
// can't be derived from one stem.
char const* const _PREHASH_GroupVoteHistoryItemReply = qdPrehash("GroupVoteHistoryItemReply");
char const* const _PREHASH_GroupVoteHistoryRequest = qdPrehash("GroupVoteHistoryRequest");
char const* const _PREHASH_Handle = qdPrehash("Handle");
char const* const _PREHASH_HardMaxAgents = qdPrehash("HardMaxAgents");
char const* const _PREHASH_HasAttachment = qdPrehash("HasAttachment");
char const* const _PREHASH_Hash = qdPrehash("Hash");
char const* const _PREHASH_HasTelehub = qdPrehash("HasTelehub");
char const* const _PREHASH_Header = qdPrehash("Header");
char const* const _PREHASH_HeaderData = qdPrehash("HeaderData");
char const* const _PREHASH_HeadRotation = qdPrehash("HeadRotation");
char const* const _PREHASH_Health = qdPrehash("Health");
char const* const _PREHASH_HealthData = qdPrehash("HealthData");
char const* const _PREHASH_HealthMessage = qdPrehash("HealthMessage");
char const* const _PREHASH_Height = qdPrehash("Height");
char const* const _PREHASH_HeightWidthBlock = qdPrehash("HeightWidthBlock");
char const* const _PREHASH_HistoryData = qdPrehash("HistoryData");
char const* const _PREHASH_HistoryItemData = qdPrehash("HistoryItemData");
char const* const _PREHASH_HostName = qdPrehash("HostName");
char const* const _PREHASH_HoverHeight = qdPrehash("HoverHeight");
char const* const _PREHASH_Hunter = qdPrehash("Hunter");
char const* const _PREHASH_ID = qdPrehash("ID");
char const* const _PREHASH_IDBlock = qdPrehash("IDBlock");
char const* const _PREHASH_Image = qdPrehash("Image");
// Image and ImageID are distinct, and the same pattern returns with MapImage and MapImageID.
// Leaving out the suffix names another field and raises no error at compile time.
char const* const _PREHASH_ImageID = qdPrehash("ImageID");
char const* const _PREHASH_ImageNotInDatabase = qdPrehash("ImageNotInDatabase");
char const* const _PREHASH_ImprovedInstantMessage = qdPrehash("ImprovedInstantMessage");
char const* const _PREHASH_ImprovedTerseObjectUpdate = qdPrehash("ImprovedTerseObjectUpdate");
char const* const _PREHASH_IMViaEMail = qdPrehash("IMViaEMail");
char const* const _PREHASH_Index = qdPrehash("Index");
char const* const _PREHASH_Info = qdPrehash("Info");
char const* const _PREHASH_InfoBlock = qdPrehash("InfoBlock");
char const* const _PREHASH_InitiateDownload = qdPrehash("InitiateDownload");
char const* const _PREHASH_InsigniaID = qdPrehash("InsigniaID");
// Differs from ExternalRegionIP in its first letters; whichever of the two is passed on is a
// matter for the calling code, as both have the same type.
char const* const _PREHASH_InternalRegionIP = qdPrehash("InternalRegionIP");
char const* const _PREHASH_InternalScriptMail = qdPrehash("InternalScriptMail");
char const* const _PREHASH_IntervalDays = qdPrehash("IntervalDays");
char const* const _PREHASH_IntValue = qdPrehash("IntValue");
char const* const _PREHASH_Invalid = qdPrehash("Invalid");
// The request that goes with this text is RequestInventoryAsset, with the verb in front, while
// here Response stands at the end.
char const* const _PREHASH_InventoryAssetResponse = qdPrehash("InventoryAssetResponse");
char const* const _PREHASH_InventoryBlock = qdPrehash("InventoryBlock");
char const* const _PREHASH_InventoryData = qdPrehash("InventoryData");
char const* const _PREHASH_InventoryDescendents = qdPrehash("InventoryDescendents");
char const* const _PREHASH_InventoryID = qdPrehash("InventoryID");
char const* const _PREHASH_InventorySerial = qdPrehash("InventorySerial");
char const* const _PREHASH_InviteData = qdPrehash("InviteData");
char const* const _PREHASH_InviteeID = qdPrehash("InviteeID");
char const* const _PREHASH_InviteGroupRequest = qdPrehash("InviteGroupRequest");
char const* const _PREHASH_InviteGroupResponse = qdPrehash("InviteGroupResponse");
char const* const _PREHASH_Invoice = qdPrehash("Invoice");
// Inv is short for neither more nor less than the list says: the same three letters end
// DetachAttachmentIntoInv, RezMultipleAttachmentsFromInv and RezSingleAttachmentFromInv, while
// other names write Inventory in full.
char const* const _PREHASH_InvType = qdPrehash("InvType");
char const* const _PREHASH_IP = qdPrehash("IP");
char const* const _PREHASH_IsEstateManager = qdPrehash("IsEstateManager");
char const* const _PREHASH_IsForSale = qdPrehash("IsForSale");
// IsGroupOwned, IsOwnerGroup and OwnerIsGroup use nearly the same words in three orders, and
// GroupOwned exists as well. All four are separate strings, so read the whole identifier before
// reusing one.
char const* const _PREHASH_IsGroupOwned = qdPrehash("IsGroupOwned");
char const* const _PREHASH_IsOwner = qdPrehash("IsOwner");
char const* const _PREHASH_IsOwnerGroup = qdPrehash("IsOwnerGroup");
char const* const _PREHASH_IsPhantom = qdPrehash("IsPhantom");
char const* const _PREHASH_IsReadable = qdPrehash("IsReadable");
char const* const _PREHASH_IsTemporary = qdPrehash("IsTemporary");
char const* const _PREHASH_IsTrial = qdPrehash("IsTrial");
char const* const _PREHASH_Item = qdPrehash("Item");
char const* const _PREHASH_ItemData = qdPrehash("ItemData");
char const* const _PREHASH_ItemFlags = qdPrehash("ItemFlags");
char const* const _PREHASH_ItemID = qdPrehash("ItemID");
char const* const _PREHASH_ItemType = qdPrehash("ItemType");
char const* const _PREHASH_JoinGroupReply = qdPrehash("JoinGroupReply");
char const* const _PREHASH_JoinGroupRequest = qdPrehash("JoinGroupRequest");
char const* const _PREHASH_JointAxisOrAnchor = qdPrehash("JointAxisOrAnchor");
char const* const _PREHASH_JointPivot = qdPrehash("JointPivot");
char const* const _PREHASH_JointType = qdPrehash("JointType");
char const* const _PREHASH_Key = qdPrehash("Key");
// "Kicked" is placed before KickFlags since "e" precedes "f".
char const* const _PREHASH_KickedFromEstateID = qdPrehash("KickedFromEstateID");
char const* const _PREHASH_KickFlags = qdPrehash("KickFlags");
char const* const _PREHASH_KickUser = qdPrehash("KickUser");
char const* const _PREHASH_KickUserAck = qdPrehash("KickUserAck");
char const* const _PREHASH_KillChildAgents = qdPrehash("KillChildAgents");
char const* const _PREHASH_KillObject = qdPrehash("KillObject");
char const* const _PREHASH_LandingRegionData = qdPrehash("LandingRegionData");
char const* const _PREHASH_LandingType = qdPrehash("LandingType");
char const* const _PREHASH_LandmarkID = qdPrehash("LandmarkID");
char const* const _PREHASH_LandStatReply = qdPrehash("LandStatReply");
char const* const _PREHASH_LandStatRequest = qdPrehash("LandStatRequest");
// Current and Estimate form pairs for the group, land, light and object tax names and for
// ParcelDirFee. A new pair should be entered as two definitions and two table rows.
char const* const _PREHASH_LandTaxCurrent = qdPrehash("LandTaxCurrent");
char const* const _PREHASH_LandTaxEstimate = qdPrehash("LandTaxEstimate");
char const* const _PREHASH_LanguagesText = qdPrehash("LanguagesText");
// LargeGenericMessage doesn't include GenericMessage in any sense the table knows; a handler for
// one isn't called for the other on the strength of the name.
char const* const _PREHASH_LargeGenericMessage = qdPrehash("LargeGenericMessage");
char const* const _PREHASH_LastName = qdPrehash("LastName");
char const* const _PREHASH_LastOwnerID = qdPrehash("LastOwnerID");
char const* const _PREHASH_LastTaxDate = qdPrehash("LastTaxDate");
char const* const _PREHASH_LayerData = qdPrehash("LayerData");
char const* const _PREHASH_LayerID = qdPrehash("LayerID");
char const* const _PREHASH_LayerType = qdPrehash("LayerType");
char const* const _PREHASH_LeaveGroupReply = qdPrehash("LeaveGroupReply");
char const* const _PREHASH_LeaveGroupRequest = qdPrehash("LeaveGroupRequest");
char const* const _PREHASH_Left = qdPrehash("Left");
char const* const _PREHASH_LeftAxis = qdPrehash("LeftAxis");
char const* const _PREHASH_LightTaxCurrent = qdPrehash("LightTaxCurrent");
char const* const _PREHASH_LightTaxEstimate = qdPrehash("LightTaxEstimate");
char const* const _PREHASH_LinkInventoryItem = qdPrehash("LinkInventoryItem");
char const* const _PREHASH_List = qdPrehash("List");
char const* const _PREHASH_LiveHelpGroupReply = qdPrehash("LiveHelpGroupReply");
char const* const _PREHASH_LiveHelpGroupRequest = qdPrehash("LiveHelpGroupRequest");
char const* const _PREHASH_LoadURL = qdPrehash("LoadURL");
// LocalID also appears with a prefix, in ObjectLocalID, ParcelLocalID and TaskLocalID. The
// prefixed forms are names of their own and not LocalID inside a block.
char const* const _PREHASH_LocalID = qdPrehash("LocalID");
char const* const _PREHASH_Location = qdPrehash("Location");
char const* const _PREHASH_LocationBlock = qdPrehash("LocationBlock");
char const* const _PREHASH_LocationID = qdPrehash("LocationID");
char const* const _PREHASH_LocationLookAt = qdPrehash("LocationLookAt");
char const* const _PREHASH_LocationPos = qdPrehash("LocationPos");
// Three separate names end in X, Y and Z here, beside the combined LocationPos; nothing in the
// table ties the parts to the whole.
char const* const _PREHASH_LocationX = qdPrehash("LocationX");
char const* const _PREHASH_LocationY = qdPrehash("LocationY");
char const* const _PREHASH_LocationZ = qdPrehash("LocationZ");
char const* const _PREHASH_LocomotionState = qdPrehash("LocomotionState");
char const* const _PREHASH_LogDwellTime = qdPrehash("LogDwellTime");
char const* const _PREHASH_LogFailedMoneyTransaction = qdPrehash("LogFailedMoneyTransaction");
char const* const _PREHASH_LogoutReply = qdPrehash("LogoutReply");
char const* const _PREHASH_LogoutRequest = qdPrehash("LogoutRequest");
char const* const _PREHASH_LogParcelChanges = qdPrehash("LogParcelChanges");
char const* const _PREHASH_LogTextMessage = qdPrehash("LogTextMessage");
char const* const _PREHASH_LookAt = qdPrehash("LookAt");
char const* const _PREHASH_LureID = qdPrehash("LureID");
char const* const _PREHASH_LureType = qdPrehash("LureType");
char const* const _PREHASH_Mag = qdPrehash("Mag");
char const* const _PREHASH_MailFilter = qdPrehash("MailFilter");
char const* const _PREHASH_Majority = qdPrehash("Majority");
char const* const _PREHASH_MapBlockReply = qdPrehash("MapBlockReply");
char const* const _PREHASH_MapBlockRequest = qdPrehash("MapBlockRequest");
char const* const _PREHASH_MapData = qdPrehash("MapData");
char const* const _PREHASH_MapImage = qdPrehash("MapImage");
char const* const _PREHASH_MapImageID = qdPrehash("MapImageID");
char const* const _PREHASH_MapItemReply = qdPrehash("MapItemReply");
char const* const _PREHASH_MapItemRequest = qdPrehash("MapItemRequest");
char const* const _PREHASH_MapLayerReply = qdPrehash("MapLayerReply");
char const* const _PREHASH_MapLayerRequest = qdPrehash("MapLayerRequest");
char const* const _PREHASH_MapNameRequest = qdPrehash("MapNameRequest");
// Mask is a name by itself and also the ending of others, such as BaseMask, GroupMask, OwnerMask,
// EveryoneMask and NextOwnerMask. Each of these must be requested by its full name.
char const* const _PREHASH_Mask = qdPrehash("Mask");
char const* const _PREHASH_MasterID = qdPrehash("MasterID");
char const* const _PREHASH_MasterParcelData = qdPrehash("MasterParcelData");
char const* const _PREHASH_Material = qdPrehash("Material");
char const* const _PREHASH_MaturePublish = qdPrehash("MaturePublish");
char const* const _PREHASH_MaxAgents = qdPrehash("MaxAgents");
char const* const _PREHASH_MaxPrims = qdPrehash("MaxPrims");
char const* const _PREHASH_MaxX = qdPrehash("MaxX");
char const* const _PREHASH_MaxY = qdPrehash("MaxY");
char const* const _PREHASH_MeanCollision = qdPrehash("MeanCollision");
char const* const _PREHASH_MeanCollisionAlert = qdPrehash("MeanCollisionAlert");
char const* const _PREHASH_MediaAutoScale = qdPrehash("MediaAutoScale");
char const* const _PREHASH_MediaID = qdPrehash("MediaID");
char const* const _PREHASH_MediaURL = qdPrehash("MediaURL");
char const* const _PREHASH_MemberCount = qdPrehash("MemberCount");
char const* const _PREHASH_MemberData = qdPrehash("MemberData");
char const* const _PREHASH_MemberID = qdPrehash("MemberID");
char const* const _PREHASH_Members = qdPrehash("Members");
char const* const _PREHASH_MembershipFee = qdPrehash("MembershipFee");
// MemberTitle follows MembershipFee, because "s" precedes "t" once the shared "member" has been
// compared.
char const* const _PREHASH_MemberTitle = qdPrehash("MemberTitle");
char const* const _PREHASH_MergeParcel = qdPrehash("MergeParcel");
// Both Message and Msg are listed, and they are different strings. A field named by one can't be
// read by way of the other.
char const* const _PREHASH_Message = qdPrehash("Message");
char const* const _PREHASH_MessageBlock = qdPrehash("MessageBlock");
char const* const _PREHASH_MetersTraveled = qdPrehash("MetersTraveled");
char const* const _PREHASH_Method = qdPrehash("Method");
char const* const _PREHASH_MethodData = qdPrehash("MethodData");
char const* const _PREHASH_MinX = qdPrehash("MinX");
char const* const _PREHASH_MinY = qdPrehash("MinY");
char const* const _PREHASH_MiscStats = qdPrehash("MiscStats");
char const* const _PREHASH_Modal = qdPrehash("Modal");
char const* const _PREHASH_ModifyBlock = qdPrehash("ModifyBlock");
char const* const _PREHASH_ModifyLand = qdPrehash("ModifyLand");
char const* const _PREHASH_Money = qdPrehash("Money");
char const* const _PREHASH_MoneyBalance = qdPrehash("MoneyBalance");
char const* const _PREHASH_MoneyBalanceReply = qdPrehash("MoneyBalanceReply");
char const* const _PREHASH_MoneyBalanceRequest = qdPrehash("MoneyBalanceRequest");
char const* const _PREHASH_MoneyData = qdPrehash("MoneyData");
// The Backend form here has no Request in it, unlike AvatarPickerRequestBackend, so it isn't
// MoneyTransferRequest with an ending added.
char const* const _PREHASH_MoneyTransferBackend = qdPrehash("MoneyTransferBackend");
char const* const _PREHASH_MoneyTransferRequest = qdPrehash("MoneyTransferRequest");
char const* const _PREHASH_More = qdPrehash("More");
char const* const _PREHASH_MoveInventoryFolder = qdPrehash("MoveInventoryFolder");
char const* const _PREHASH_MoveInventoryItem = qdPrehash("MoveInventoryItem");
char const* const _PREHASH_MoveTaskInventory = qdPrehash("MoveTaskInventory");
char const* const _PREHASH_Msg = qdPrehash("Msg");
char const* const _PREHASH_MultipleObjectUpdate = qdPrehash("MultipleObjectUpdate");
char const* const _PREHASH_MusicURL = qdPrehash("MusicURL");
char const* const _PREHASH_MuteCRC = qdPrehash("MuteCRC");
char const* const _PREHASH_MuteData = qdPrehash("MuteData");
char const* const _PREHASH_MuteFlags = qdPrehash("MuteFlags");
char const* const _PREHASH_MuteID = qdPrehash("MuteID");
char const* const _PREHASH_MuteListRequest = qdPrehash("MuteListRequest");
// MuteListUpdate, UpdateMuteListEntry and RemoveMuteListEntry use the same words in different
// orders, and just the last two contain Entry.
char const* const _PREHASH_MuteListUpdate = qdPrehash("MuteListUpdate");
char const* const _PREHASH_MuteName = qdPrehash("MuteName");
char const* const _PREHASH_MuteType = qdPrehash("MuteType");
char const* const _PREHASH_Name = qdPrehash("Name");
// NameData, NameValue, NameValueData and NameValuePair lie close together, and the group beginning
// with NV has NVPair, NVPairData and NVPairs. The short and the long forms are unrelated strings
// as far as the table is concerned.
char const* const _PREHASH_NameData = qdPrehash("NameData");
char const* const _PREHASH_NameValue = qdPrehash("NameValue");
char const* const _PREHASH_NameValueData = qdPrehash("NameValueData");
char const* const _PREHASH_NameValuePair = qdPrehash("NameValuePair");
char const* const _PREHASH_NearestLandingRegionReply = qdPrehash("NearestLandingRegionReply");
char const* const _PREHASH_NearestLandingRegionRequest = qdPrehash("NearestLandingRegionRequest");
// Ends in Updated, where most names of this kind end in Update; dropping the last letter would
// make a new name.
char const* const _PREHASH_NearestLandingRegionUpdated = qdPrehash("NearestLandingRegionUpdated");
char const* const _PREHASH_NeighborBlock = qdPrehash("NeighborBlock");
char const* const _PREHASH_NeighborList = qdPrehash("NeighborList");
char const* const _PREHASH_NetBlock = qdPrehash("NetBlock");
char const* const _PREHASH_NetStats = qdPrehash("NetStats");
char const* const _PREHASH_NetTest = qdPrehash("NetTest");
char const* const _PREHASH_NewAssetID = qdPrehash("NewAssetID");
char const* const _PREHASH_NewFolderID = qdPrehash("NewFolderID");
char const* const _PREHASH_NewName = qdPrehash("NewName");
char const* const _PREHASH_NextOwnerMask = qdPrehash("NextOwnerMask");
char const* const _PREHASH_NonExemptMembers = qdPrehash("NonExemptMembers");
char const* const _PREHASH_North = qdPrehash("North");
char const* const _PREHASH_NotecardData = qdPrehash("NotecardData");
char const* const _PREHASH_NotecardItemID = qdPrehash("NotecardItemID");
char const* const _PREHASH_Notes = qdPrehash("Notes");
char const* const _PREHASH_NoticeID = qdPrehash("NoticeID");
char const* const _PREHASH_NumVotes = qdPrehash("NumVotes");
char const* const _PREHASH_NVPair = qdPrehash("NVPair");
char const* const _PREHASH_NVPairData = qdPrehash("NVPairData");
char const* const _PREHASH_NVPairs = qdPrehash("NVPairs");
char const* const _PREHASH_ObjectAdd = qdPrehash("ObjectAdd");
char const* const _PREHASH_ObjectAnimation = qdPrehash("ObjectAnimation");
char const* const _PREHASH_ObjectAttach = qdPrehash("ObjectAttach");
char const* const _PREHASH_ObjectBonusFactor = qdPrehash("ObjectBonusFactor");
char const* const _PREHASH_ObjectBuy = qdPrehash("ObjectBuy");
char const* const _PREHASH_ObjectCapacity = qdPrehash("ObjectCapacity");
char const* const _PREHASH_ObjectCategory = qdPrehash("ObjectCategory");
char const* const _PREHASH_ObjectClickAction = qdPrehash("ObjectClickAction");
char const* const _PREHASH_ObjectCount = qdPrehash("ObjectCount");
char const* const _PREHASH_ObjectData = qdPrehash("ObjectData");
// DeGrab has a capital G, while ObjectDelink, ObjectDeselect and ObjectDetach run on in small
// letters.
char const* const _PREHASH_ObjectDeGrab = qdPrehash("ObjectDeGrab");
char const* const _PREHASH_ObjectDelete = qdPrehash("ObjectDelete");
char const* const _PREHASH_ObjectDelink = qdPrehash("ObjectDelink");
char const* const _PREHASH_ObjectDescription = qdPrehash("ObjectDescription");
char const* const _PREHASH_ObjectDeselect = qdPrehash("ObjectDeselect");
char const* const _PREHASH_ObjectDetach = qdPrehash("ObjectDetach");
char const* const _PREHASH_ObjectDrop = qdPrehash("ObjectDrop");
char const* const _PREHASH_ObjectDuplicate = qdPrehash("ObjectDuplicate");
char const* const _PREHASH_ObjectDuplicateOnRay = qdPrehash("ObjectDuplicateOnRay");
char const* const _PREHASH_ObjectExportSelected = qdPrehash("ObjectExportSelected");
char const* const _PREHASH_ObjectExtraParams = qdPrehash("ObjectExtraParams");
char const* const _PREHASH_ObjectFlagUpdate = qdPrehash("ObjectFlagUpdate");
char const* const _PREHASH_ObjectGrab = qdPrehash("ObjectGrab");
char const* const _PREHASH_ObjectGrabUpdate = qdPrehash("ObjectGrabUpdate");
char const* const _PREHASH_ObjectGroup = qdPrehash("ObjectGroup");
char const* const _PREHASH_ObjectID = qdPrehash("ObjectID");
char const* const _PREHASH_ObjectImage = qdPrehash("ObjectImage");
char const* const _PREHASH_ObjectLink = qdPrehash("ObjectLink");
char const* const _PREHASH_ObjectLocalID = qdPrehash("ObjectLocalID");
char const* const _PREHASH_ObjectMaterial = qdPrehash("ObjectMaterial");
char const* const _PREHASH_ObjectName = qdPrehash("ObjectName");
char const* const _PREHASH_ObjectOwner = qdPrehash("ObjectOwner");
char const* const _PREHASH_ObjectPermissions = qdPrehash("ObjectPermissions");
char const* const _PREHASH_ObjectProperties = qdPrehash("ObjectProperties");
// RequestObjectPropertiesFamily stands under R; ObjectProperties and this name are its neighbours
// in meaning of text alone, not in place, so a search for ObjectProperties is the quickest way to
// see them together.
char const* const _PREHASH_ObjectPropertiesFamily = qdPrehash("ObjectPropertiesFamily");
char const* const _PREHASH_Objects = qdPrehash("Objects");
char const* const _PREHASH_ObjectSaleInfo = qdPrehash("ObjectSaleInfo");
char const* const _PREHASH_ObjectScale = qdPrehash("ObjectScale");
char const* const _PREHASH_ObjectSelect = qdPrehash("ObjectSelect");
char const* const _PREHASH_ObjectShape = qdPrehash("ObjectShape");
char const* const _PREHASH_ObjectSpinStart = qdPrehash("ObjectSpinStart");
char const* const _PREHASH_ObjectSpinStop = qdPrehash("ObjectSpinStop");
char const* const _PREHASH_ObjectSpinUpdate = qdPrehash("ObjectSpinUpdate");
char const* const _PREHASH_ObjectTaxCurrent = qdPrehash("ObjectTaxCurrent");
char const* const _PREHASH_ObjectTaxEstimate = qdPrehash("ObjectTaxEstimate");
// ObjectUpdate is the beginning of ObjectUpdateCached and ObjectUpdateCompressed and the end of
// ImprovedTerseObjectUpdate and MultipleObjectUpdate. Five pointers result, and testing for one of
// them doesn't cover the others.
char const* const _PREHASH_ObjectUpdate = qdPrehash("ObjectUpdate");
char const* const _PREHASH_ObjectUpdateCached = qdPrehash("ObjectUpdateCached");
char const* const _PREHASH_ObjectUpdateCompressed = qdPrehash("ObjectUpdateCompressed");
char const* const _PREHASH_OffCircuit = qdPrehash("OffCircuit");
char const* const _PREHASH_OfferCallingCard = qdPrehash("OfferCallingCard");
// Offline and Online each have a bare form and one with Notification. The pairs stand apart in the
// list because the second letter differs.
char const* const _PREHASH_Offline = qdPrehash("Offline");
char const* const _PREHASH_OfflineNotification = qdPrehash("OfflineNotification");
char const* const _PREHASH_Offset = qdPrehash("Offset");
char const* const _PREHASH_OldAgentID = qdPrehash("OldAgentID");
char const* const _PREHASH_OldestUnacked = qdPrehash("OldestUnacked");
char const* const _PREHASH_OldFolderID = qdPrehash("OldFolderID");
char const* const _PREHASH_OldItemID = qdPrehash("OldItemID");
char const* const _PREHASH_Online = qdPrehash("Online");
char const* const _PREHASH_OnlineNotification = qdPrehash("OnlineNotification");
char const* const _PREHASH_OnlineStatus = qdPrehash("OnlineStatus");
char const* const _PREHASH_OpenCircuit = qdPrehash("OpenCircuit");
char const* const _PREHASH_OpenEnrollment = qdPrehash("OpenEnrollment");
char const* const _PREHASH_OperationData = qdPrehash("OperationData");
char const* const _PREHASH_OriginalName = qdPrehash("OriginalName");
char const* const _PREHASH_OtherCleanTime = qdPrehash("OtherCleanTime");
char const* const _PREHASH_OtherCount = qdPrehash("OtherCount");
char const* const _PREHASH_OtherID = qdPrehash("OtherID");
char const* const _PREHASH_OtherPrims = qdPrehash("OtherPrims");
char const* const _PREHASH_Override = qdPrehash("Override");
// OwnerID and OwnerIDs differ by the plural s, as do ReturnID and ReturnIDs or TaskID and TaskIDs.
// The type of the constant doesn't show which is the list, so the name has to be read with care.
char const* const _PREHASH_OwnerID = qdPrehash("OwnerID");
char const* const _PREHASH_OwnerIDs = qdPrehash("OwnerIDs");
char const* const _PREHASH_OwnerIsGroup = qdPrehash("OwnerIsGroup");
char const* const _PREHASH_OwnerMask = qdPrehash("OwnerMask");
char const* const _PREHASH_OwnerName = qdPrehash("OwnerName");
char const* const _PREHASH_OwnerPrims = qdPrehash("OwnerPrims");
char const* const _PREHASH_OwnerRole = qdPrehash("OwnerRole");
char const* const _PREHASH_OwnershipCost = qdPrehash("OwnershipCost");
// Packet and Packets are both names, next to PacketCount and PacketNumber.
char const* const _PREHASH_Packet = qdPrehash("Packet");
char const* const _PREHASH_PacketAck = qdPrehash("PacketAck");
char const* const _PREHASH_PacketCount = qdPrehash("PacketCount");
char const* const _PREHASH_PacketNumber = qdPrehash("PacketNumber");
char const* const _PREHASH_Packets = qdPrehash("Packets");
char const* const _PREHASH_ParamData = qdPrehash("ParamData");
// The long Parameter stands among names that begin with Param, placed by its fifth and sixth
// letters: "paramd", "parame", "parami".
char const* const _PREHASH_Parameter = qdPrehash("Parameter");
char const* const _PREHASH_ParamInUse = qdPrehash("ParamInUse");
char const* const _PREHASH_ParamList = qdPrehash("ParamList");
char const* const _PREHASH_Params = qdPrehash("Params");
char const* const _PREHASH_ParamSize = qdPrehash("ParamSize");
char const* const _PREHASH_ParamType = qdPrehash("ParamType");
char const* const _PREHASH_ParamValue = qdPrehash("ParamValue");
char const* const _PREHASH_ParcelAccessListReply = qdPrehash("ParcelAccessListReply");
char const* const _PREHASH_ParcelAccessListRequest = qdPrehash("ParcelAccessListRequest");
char const* const _PREHASH_ParcelAccessListUpdate = qdPrehash("ParcelAccessListUpdate");
char const* const _PREHASH_ParcelAuctions = qdPrehash("ParcelAuctions");
char const* const _PREHASH_ParcelBuy = qdPrehash("ParcelBuy");
char const* const _PREHASH_ParcelBuyPass = qdPrehash("ParcelBuyPass");
char const* const _PREHASH_ParcelClaim = qdPrehash("ParcelClaim");
char const* const _PREHASH_ParcelData = qdPrehash("ParcelData");
char const* const _PREHASH_ParcelDeedToGroup = qdPrehash("ParcelDeedToGroup");
char const* const _PREHASH_ParcelDirFeeCurrent = qdPrehash("ParcelDirFeeCurrent");
char const* const _PREHASH_ParcelDirFeeEstimate = qdPrehash("ParcelDirFeeEstimate");
char const* const _PREHASH_ParcelDisableObjects = qdPrehash("ParcelDisableObjects");
char const* const _PREHASH_ParcelDivide = qdPrehash("ParcelDivide");
char const* const _PREHASH_ParcelDwellReply = qdPrehash("ParcelDwellReply");
char const* const _PREHASH_ParcelDwellRequest = qdPrehash("ParcelDwellRequest");
char const* const _PREHASH_ParcelEnvironmentBlock = qdPrehash("ParcelEnvironmentBlock");
char const* const _PREHASH_ParcelEnvironmentVersion = qdPrehash("ParcelEnvironmentVersion");
// Extended comes before Flags here but after it in RegionFlagsExtended, so one can't be formed
// from the other by changing Parcel to Region.
char const* const _PREHASH_ParcelExtendedFlags = qdPrehash("ParcelExtendedFlags");
char const* const _PREHASH_ParcelFlags = qdPrehash("ParcelFlags");
char const* const _PREHASH_ParcelGodForceOwner = qdPrehash("ParcelGodForceOwner");
char const* const _PREHASH_ParcelGodMarkAsContent = qdPrehash("ParcelGodMarkAsContent");
char const* const _PREHASH_ParcelID = qdPrehash("ParcelID");
char const* const _PREHASH_ParcelInfoReply = qdPrehash("ParcelInfoReply");
char const* const _PREHASH_ParcelInfoRequest = qdPrehash("ParcelInfoRequest");
char const* const _PREHASH_ParcelJoin = qdPrehash("ParcelJoin");
char const* const _PREHASH_ParcelLocalID = qdPrehash("ParcelLocalID");
char const* const _PREHASH_ParcelMediaCommandMessage = qdPrehash("ParcelMediaCommandMessage");
char const* const _PREHASH_ParcelMediaUpdate = qdPrehash("ParcelMediaUpdate");
char const* const _PREHASH_ParcelName = qdPrehash("ParcelName");
char const* const _PREHASH_ParcelObjectOwnersReply = qdPrehash("ParcelObjectOwnersReply");
char const* const _PREHASH_ParcelObjectOwnersRequest = qdPrehash("ParcelObjectOwnersRequest");
char const* const _PREHASH_ParcelOverlay = qdPrehash("ParcelOverlay");
char const* const _PREHASH_ParcelPrimBonus = qdPrehash("ParcelPrimBonus");
char const* const _PREHASH_ParcelProperties = qdPrehash("ParcelProperties");
char const* const _PREHASH_ParcelPropertiesRequest = qdPrehash("ParcelPropertiesRequest");
// ByID makes this a second request beside ParcelPropertiesRequest. The two texts differ in their
// endings, and a handler is looked up by the whole name.
char const* const _PREHASH_ParcelPropertiesRequestByID = qdPrehash("ParcelPropertiesRequestByID");
char const* const _PREHASH_ParcelPropertiesUpdate = qdPrehash("ParcelPropertiesUpdate");
char const* const _PREHASH_ParcelReclaim = qdPrehash("ParcelReclaim");
char const* const _PREHASH_ParcelRelease = qdPrehash("ParcelRelease");
char const* const _PREHASH_ParcelRename = qdPrehash("ParcelRename");
char const* const _PREHASH_ParcelReturnObjects = qdPrehash("ParcelReturnObjects");
char const* const _PREHASH_ParcelSales = qdPrehash("ParcelSales");
char const* const _PREHASH_ParcelSelectObjects = qdPrehash("ParcelSelectObjects");
char const* const _PREHASH_ParcelSetOtherCleanTime = qdPrehash("ParcelSetOtherCleanTime");
char const* const _PREHASH_ParentEstate = qdPrehash("ParentEstate");
char const* const _PREHASH_ParentEstateID = qdPrehash("ParentEstateID");
char const* const _PREHASH_ParentID = qdPrehash("ParentID");
char const* const _PREHASH_PartnerID = qdPrehash("PartnerID");
char const* const _PREHASH_PassHours = qdPrehash("PassHours");
char const* const _PREHASH_PassPrice = qdPrehash("PassPrice");
char const* const _PREHASH_PassToAgent = qdPrehash("PassToAgent");
// The Path names and the Profile names share some endings, such as Begin, Curve and End. A slip
// between the two groups compiles, since nothing but the text differs.
char const* const _PREHASH_PathBegin = qdPrehash("PathBegin");
char const* const _PREHASH_PathCurve = qdPrehash("PathCurve");
char const* const _PREHASH_PathEnd = qdPrehash("PathEnd");
char const* const _PREHASH_PathRadiusOffset = qdPrehash("PathRadiusOffset");
char const* const _PREHASH_PathRevolutions = qdPrehash("PathRevolutions");
char const* const _PREHASH_PathScaleX = qdPrehash("PathScaleX");
char const* const _PREHASH_PathScaleY = qdPrehash("PathScaleY");
char const* const _PREHASH_PathShearX = qdPrehash("PathShearX");
char const* const _PREHASH_PathShearY = qdPrehash("PathShearY");
char const* const _PREHASH_PathSkew = qdPrehash("PathSkew");
char const* const _PREHASH_PathTaperX = qdPrehash("PathTaperX");
char const* const _PREHASH_PathTaperY = qdPrehash("PathTaperY");
char const* const _PREHASH_PathTwist = qdPrehash("PathTwist");
char const* const _PREHASH_PathTwistBegin = qdPrehash("PathTwistBegin");
char const* const _PREHASH_PayButton = qdPrehash("PayButton");
char const* const _PREHASH_PayPriceReply = qdPrehash("PayPriceReply");
// Sorted as "pcode", after the names that begin with "pa" and before Perp.
char const* const _PREHASH_PCode = qdPrehash("PCode");
char const* const _PREHASH_Perp = qdPrehash("Perp");
char const* const _PREHASH_PhysicalAvatarEventList = qdPrehash("PhysicalAvatarEventList");
char const* const _PREHASH_PickDelete = qdPrehash("PickDelete");
char const* const _PREHASH_PickGodDelete = qdPrehash("PickGodDelete");
char const* const _PREHASH_PickID = qdPrehash("PickID");
char const* const _PREHASH_PickInfoReply = qdPrehash("PickInfoReply");
char const* const _PREHASH_PickInfoUpdate = qdPrehash("PickInfoUpdate");
char const* const _PREHASH_PickName = qdPrehash("PickName");
char const* const _PREHASH_PID = qdPrehash("PID");
char const* const _PREHASH_Ping = qdPrehash("Ping");
char const* const _PREHASH_PingID = qdPrehash("PingID");
char const* const _PREHASH_PlacesQuery = qdPrehash("PlacesQuery");
char const* const _PREHASH_PlacesReply = qdPrehash("PlacesReply");
char const* const _PREHASH_Plane = qdPrehash("Plane");
char const* const _PREHASH_Port = qdPrehash("Port");
// The reverse of GlobalPos above, and not an alias for it.
char const* const _PREHASH_PosGlobal = qdPrehash("PosGlobal");
char const* const _PREHASH_Position = qdPrehash("Position");
char const* const _PREHASH_PositionData = qdPrehash("PositionData");
char const* const _PREHASH_Powers = qdPrehash("Powers");
char const* const _PREHASH_PowersMask = qdPrehash("PowersMask");
char const* const _PREHASH_PreloadSound = qdPrehash("PreloadSound");
char const* const _PREHASH_Prey = qdPrehash("Prey");
char const* const _PREHASH_PreyAgent = qdPrehash("PreyAgent");
char const* const _PREHASH_PreyID = qdPrehash("PreyID");
char const* const _PREHASH_Price = qdPrehash("Price");
char const* const _PREHASH_PriceEnergyUnit = qdPrehash("PriceEnergyUnit");
char const* const _PREHASH_PriceForListing = qdPrehash("PriceForListing");
// The names that begin with Price are separate fields to the table, although several of them
// differ in a single word: PriceObjectClaim and PriceParcelClaim, for example, or PriceObjectRent
// and PriceParcelRent.
char const* const _PREHASH_PriceGroupCreate = qdPrehash("PriceGroupCreate");
char const* const _PREHASH_PriceObjectClaim = qdPrehash("PriceObjectClaim");
char const* const _PREHASH_PriceObjectRent = qdPrehash("PriceObjectRent");
char const* const _PREHASH_PriceObjectScaleFactor = qdPrehash("PriceObjectScaleFactor");
char const* const _PREHASH_PriceParcelClaim = qdPrehash("PriceParcelClaim");
char const* const _PREHASH_PriceParcelClaimFactor = qdPrehash("PriceParcelClaimFactor");
char const* const _PREHASH_PriceParcelRent = qdPrehash("PriceParcelRent");
char const* const _PREHASH_PricePerMeter = qdPrehash("PricePerMeter");
char const* const _PREHASH_PricePublicObjectDecay = qdPrehash("PricePublicObjectDecay");
char const* const _PREHASH_PricePublicObjectDelete = qdPrehash("PricePublicObjectDelete");
char const* const _PREHASH_PriceRentLight = qdPrehash("PriceRentLight");
char const* const _PREHASH_PriceUpload = qdPrehash("PriceUpload");
char const* const _PREHASH_Priority = qdPrehash("Priority");
char const* const _PREHASH_ProductSKU = qdPrehash("ProductSKU");
char const* const _PREHASH_ProfileBegin = qdPrehash("ProfileBegin");
char const* const _PREHASH_ProfileCurve = qdPrehash("ProfileCurve");
char const* const _PREHASH_ProfileEnd = qdPrehash("ProfileEnd");
char const* const _PREHASH_ProfileHollow = qdPrehash("ProfileHollow");
char const* const _PREHASH_ProfileURL = qdPrehash("ProfileURL");
char const* const _PREHASH_PropertiesData = qdPrehash("PropertiesData");
char const* const _PREHASH_ProposalData = qdPrehash("ProposalData");
char const* const _PREHASH_ProposalID = qdPrehash("ProposalID");
char const* const _PREHASH_ProposalText = qdPrehash("ProposalText");
char const* const _PREHASH_PSBlock = qdPrehash("PSBlock");
char const* const _PREHASH_PublicCount = qdPrehash("PublicCount");
// An IP and a Port name come in pairs in several places: PublicIP and PublicPort, SimIP and
// SimPort, TargetIP and TargetPort. Take both from the same pair, since a mixed pair compiles too.
char const* const _PREHASH_PublicIP = qdPrehash("PublicIP");
char const* const _PREHASH_PublicPort = qdPrehash("PublicPort");
char const* const _PREHASH_PurgeInventoryDescendents = qdPrehash("PurgeInventoryDescendents");
char const* const _PREHASH_QueryData = qdPrehash("QueryData");
char const* const _PREHASH_QueryFlags = qdPrehash("QueryFlags");
char const* const _PREHASH_QueryID = qdPrehash("QueryID");
char const* const _PREHASH_QueryReplies = qdPrehash("QueryReplies");
char const* const _PREHASH_QueryStart = qdPrehash("QueryStart");
char const* const _PREHASH_QueryText = qdPrehash("QueryText");
char const* const _PREHASH_Questions = qdPrehash("Questions");
char const* const _PREHASH_Quorum = qdPrehash("Quorum");
char const* const _PREHASH_Radius = qdPrehash("Radius");
char const* const _PREHASH_Range = qdPrehash("Range");
char const* const _PREHASH_Ratio = qdPrehash("Ratio");
char const* const _PREHASH_RayEnd = qdPrehash("RayEnd");
char const* const _PREHASH_RayEndIsIntersection = qdPrehash("RayEndIsIntersection");
char const* const _PREHASH_RayStart = qdPrehash("RayStart");
char const* const _PREHASH_RayTargetID = qdPrehash("RayTargetID");
char const* const _PREHASH_Reason = qdPrehash("Reason");
char const* const _PREHASH_RebakeAvatarTextures = qdPrehash("RebakeAvatarTextures");
char const* const _PREHASH_RedirectGridX = qdPrehash("RedirectGridX");
char const* const _PREHASH_RedirectGridY = qdPrehash("RedirectGridY");
char const* const _PREHASH_Redo = qdPrehash("Redo");
char const* const _PREHASH_Region = qdPrehash("Region");
// Block and Override are the two endings of RegionAllowAccess, and the Environment name below has
// just the Override form.
char const* const _PREHASH_RegionAllowAccessBlock = qdPrehash("RegionAllowAccessBlock");
char const* const _PREHASH_RegionAllowAccessOverride = qdPrehash("RegionAllowAccessOverride");
char const* const _PREHASH_RegionAllowEnvironmentOverride = qdPrehash("RegionAllowEnvironmentOverride");
char const* const _PREHASH_RegionData = qdPrehash("RegionData");
char const* const _PREHASH_RegionDenyAgeUnverified = qdPrehash("RegionDenyAgeUnverified");
char const* const _PREHASH_RegionDenyAnonymous = qdPrehash("RegionDenyAnonymous");
char const* const _PREHASH_RegionDenyIdentified = qdPrehash("RegionDenyIdentified");
char const* const _PREHASH_RegionDenyTransacted = qdPrehash("RegionDenyTransacted");
char const* const _PREHASH_RegionFlags = qdPrehash("RegionFlags");
// The word Extended stands last here and in the middle of ParcelExtendedFlags; copy the identifier
// instead of modelling it on the parcel one.
char const* const _PREHASH_RegionFlagsExtended = qdPrehash("RegionFlagsExtended");
char const* const _PREHASH_RegionHandle = qdPrehash("RegionHandle");
char const* const _PREHASH_RegionHandleRequest = qdPrehash("RegionHandleRequest");
char const* const _PREHASH_RegionHandshake = qdPrehash("RegionHandshake");
char const* const _PREHASH_RegionHandshakeReply = qdPrehash("RegionHandshakeReply");
char const* const _PREHASH_RegionID = qdPrehash("RegionID");
char const* const _PREHASH_RegionIDAndHandleReply = qdPrehash("RegionIDAndHandleReply");
char const* const _PREHASH_RegionInfo = qdPrehash("RegionInfo");
// The numbering starts at 2: plain RegionInfo comes first, and there is no RegionInfo1. Since
// digits sort before letters, these names precede RegionPort.
char const* const _PREHASH_RegionInfo2 = qdPrehash("RegionInfo2");
char const* const _PREHASH_RegionInfo3 = qdPrehash("RegionInfo3");
char const* const _PREHASH_RegionInfo4 = qdPrehash("RegionInfo4");
char const* const _PREHASH_RegionInfo5 = qdPrehash("RegionInfo5");
char const* const _PREHASH_RegionPort = qdPrehash("RegionPort");
char const* const _PREHASH_RegionPos = qdPrehash("RegionPos");
// ByHandle and ByRegionID are two requests with one RegionPresenceResponse in the list, which ends
// in Response and not in Reply.
char const* const _PREHASH_RegionPresenceRequestByHandle = qdPrehash("RegionPresenceRequestByHandle");
char const* const _PREHASH_RegionPresenceRequestByRegionID = qdPrehash("RegionPresenceRequestByRegionID");
char const* const _PREHASH_RegionPresenceResponse = qdPrehash("RegionPresenceResponse");
char const* const _PREHASH_RegionProtocols = qdPrehash("RegionProtocols");
char const* const _PREHASH_RegionPushOverride = qdPrehash("RegionPushOverride");
char const* const _PREHASH_RegionsVisited = qdPrehash("RegionsVisited");
char const* const _PREHASH_RegionX = qdPrehash("RegionX");
char const* const _PREHASH_RegionY = qdPrehash("RegionY");
char const* const _PREHASH_RelatedRights = qdPrehash("RelatedRights");
char const* const _PREHASH_RemoveAttachment = qdPrehash("RemoveAttachment");
char const* const _PREHASH_RemoveContribution = qdPrehash("RemoveContribution");
char const* const _PREHASH_RemoveInventoryFolder = qdPrehash("RemoveInventoryFolder");
char const* const _PREHASH_RemoveInventoryItem = qdPrehash("RemoveInventoryItem");
char const* const _PREHASH_RemoveInventoryObjects = qdPrehash("RemoveInventoryObjects");
char const* const _PREHASH_RemoveItem = qdPrehash("RemoveItem");
char const* const _PREHASH_RemoveMuteListEntry = qdPrehash("RemoveMuteListEntry");
char const* const _PREHASH_RemoveNameValuePair = qdPrehash("RemoveNameValuePair");
char const* const _PREHASH_RemoveParcel = qdPrehash("RemoveParcel");
char const* const _PREHASH_RemoveTaskInventory = qdPrehash("RemoveTaskInventory");
char const* const _PREHASH_RentPrice = qdPrehash("RentPrice");
char const* const _PREHASH_Reply = qdPrehash("Reply");
char const* const _PREHASH_ReplyBlock = qdPrehash("ReplyBlock");
char const* const _PREHASH_ReplyData = qdPrehash("ReplyData");
// Starts with Reply where most answers end with it, in line with MoveTaskInventory,
// RemoveTaskInventory, RequestTaskInventory and UpdateTaskInventory, which also put the verb
// first.
char const* const _PREHASH_ReplyTaskInventory = qdPrehash("ReplyTaskInventory");
char const* const _PREHASH_ReportAutosaveCrash = qdPrehash("ReportAutosaveCrash");
char const* const _PREHASH_ReportData = qdPrehash("ReportData");
char const* const _PREHASH_ReporterID = qdPrehash("ReporterID");
char const* const _PREHASH_ReportType = qdPrehash("ReportType");
char const* const _PREHASH_Reputation = qdPrehash("Reputation");
char const* const _PREHASH_Request = qdPrehash("Request");
char const* const _PREHASH_RequestBlock = qdPrehash("RequestBlock");
char const* const _PREHASH_RequestData = qdPrehash("RequestData");
char const* const _PREHASH_Requester = qdPrehash("Requester");
char const* const _PREHASH_RequestFlags = qdPrehash("RequestFlags");
char const* const _PREHASH_RequestGodlikePowers = qdPrehash("RequestGodlikePowers");
char const* const _PREHASH_RequestID = qdPrehash("RequestID");
char const* const _PREHASH_RequestingRegionData = qdPrehash("RequestingRegionData");
char const* const _PREHASH_RequestInventoryAsset = qdPrehash("RequestInventoryAsset");
char const* const _PREHASH_RequestMultipleObjects = qdPrehash("RequestMultipleObjects");
char const* const _PREHASH_RequestObjectPropertiesFamily = qdPrehash("RequestObjectPropertiesFamily");
char const* const _PREHASH_RequestParcelTransfer = qdPrehash("RequestParcelTransfer");
char const* const _PREHASH_RequestPayPrice = qdPrehash("RequestPayPrice");
char const* const _PREHASH_RequestRegionInfo = qdPrehash("RequestRegionInfo");
// RequestResult, RequestID and RequestType begin like the names of request messages, but the table
// doesn't classify them; whether a name is a message is decided elsewhere, by findTemplate or
// isValidMessage.
char const* const _PREHASH_RequestResult = qdPrehash("RequestResult");
char const* const _PREHASH_RequestTaskInventory = qdPrehash("RequestTaskInventory");
char const* const _PREHASH_RequestTrustedCircuit = qdPrehash("RequestTrustedCircuit");
char const* const _PREHASH_RequestType = qdPrehash("RequestType");
// The Xfer names and the Transfer names form two separate sets: RequestXfer, SendXferPacket,
// ConfirmXferPacket and AbortXfer on one side, TransferRequest, TransferPacket and TransferAbort
// on the other. The word order differs as well, so one set can't be translated into the other
// mechanically.
char const* const _PREHASH_RequestXfer = qdPrehash("RequestXfer");
char const* const _PREHASH_Resent = qdPrehash("Resent");
char const* const _PREHASH_ResetList = qdPrehash("ResetList");
char const* const _PREHASH_Result = qdPrehash("Result");
char const* const _PREHASH_RetrieveInstantMessages = qdPrehash("RetrieveInstantMessages");
char const* const _PREHASH_ReturnID = qdPrehash("ReturnID");
char const* const _PREHASH_ReturnIDs = qdPrehash("ReturnIDs");
char const* const _PREHASH_ReturnType = qdPrehash("ReturnType");
char const* const _PREHASH_RevokePermissions = qdPrehash("RevokePermissions");
char const* const _PREHASH_RezData = qdPrehash("RezData");
char const* const _PREHASH_RezMultipleAttachmentsFromInv = qdPrehash("RezMultipleAttachmentsFromInv");
char const* const _PREHASH_RezObject = qdPrehash("RezObject");
char const* const _PREHASH_RezObjectFromNotecard = qdPrehash("RezObjectFromNotecard");
char const* const _PREHASH_RezScript = qdPrehash("RezScript");
char const* const _PREHASH_RezSelected = qdPrehash("RezSelected");
char const* const _PREHASH_RezSingleAttachmentFromInv = qdPrehash("RezSingleAttachmentFromInv");
char const* const _PREHASH_Right = qdPrehash("Right");
// Right and Rights are neighbours that differ by one letter, while Left has no such plural beside
// it.
char const* const _PREHASH_Rights = qdPrehash("Rights");
char const* const _PREHASH_RoleChange = qdPrehash("RoleChange");
char const* const _PREHASH_RoleCount = qdPrehash("RoleCount");
char const* const _PREHASH_RoleData = qdPrehash("RoleData");
char const* const _PREHASH_RoleID = qdPrehash("RoleID");
char const* const _PREHASH_Rotation = qdPrehash("Rotation");
char const* const _PREHASH_RoutedMoneyBalanceReply = qdPrehash("RoutedMoneyBalanceReply");
// Written Rpc in this group but RPC in RPCServerIP and RPCServerPort. The order without regard to
// case keeps all of them together, with the channel and script names ahead of the server ones.
char const* const _PREHASH_RpcChannelReply = qdPrehash("RpcChannelReply");
char const* const _PREHASH_RpcChannelRequest = qdPrehash("RpcChannelRequest");
char const* const _PREHASH_RpcScriptReplyInbound = qdPrehash("RpcScriptReplyInbound");
char const* const _PREHASH_RpcScriptRequestInbound = qdPrehash("RpcScriptRequestInbound");
char const* const _PREHASH_RpcScriptRequestInboundForward = qdPrehash("RpcScriptRequestInboundForward");
char const* const _PREHASH_RPCServerIP = qdPrehash("RPCServerIP");
char const* const _PREHASH_RPCServerPort = qdPrehash("RPCServerPort");
char const* const _PREHASH_Running = qdPrehash("Running");
char const* const _PREHASH_RunTime = qdPrehash("RunTime");
char const* const _PREHASH_SalePrice = qdPrehash("SalePrice");
char const* const _PREHASH_SaleType = qdPrehash("SaleType");
char const* const _PREHASH_SaveAssetIntoInventory = qdPrehash("SaveAssetIntoInventory");
char const* const _PREHASH_Savings = qdPrehash("Savings");
char const* const _PREHASH_Scale = qdPrehash("Scale");
char const* const _PREHASH_Score = qdPrehash("Score");
char const* const _PREHASH_ScreenshotID = qdPrehash("ScreenshotID");
char const* const _PREHASH_Script = qdPrehash("Script");
char const* const _PREHASH_ScriptAnswerYes = qdPrehash("ScriptAnswerYes");
char const* const _PREHASH_ScriptControlChange = qdPrehash("ScriptControlChange");
char const* const _PREHASH_ScriptDataReply = qdPrehash("ScriptDataReply");
char const* const _PREHASH_ScriptDataRequest = qdPrehash("ScriptDataRequest");
char const* const _PREHASH_ScriptDialog = qdPrehash("ScriptDialog");
char const* const _PREHASH_ScriptDialogReply = qdPrehash("ScriptDialogReply");
char const* const _PREHASH_ScriptMailRegistration = qdPrehash("ScriptMailRegistration");
char const* const _PREHASH_ScriptQuestion = qdPrehash("ScriptQuestion");
char const* const _PREHASH_ScriptReset = qdPrehash("ScriptReset");
char const* const _PREHASH_ScriptRunningReply = qdPrehash("ScriptRunningReply");
char const* const _PREHASH_ScriptSensorReply = qdPrehash("ScriptSensorReply");
char const* const _PREHASH_ScriptSensorRequest = qdPrehash("ScriptSensorRequest");
char const* const _PREHASH_ScriptTeleportRequest = qdPrehash("ScriptTeleportRequest");
char const* const _PREHASH_SearchDir = qdPrehash("SearchDir");
char const* const _PREHASH_SearchID = qdPrehash("SearchID");
char const* const _PREHASH_SearchName = qdPrehash("SearchName");
char const* const _PREHASH_SearchOrder = qdPrehash("SearchOrder");
char const* const _PREHASH_SearchPos = qdPrehash("SearchPos");
char const* const _PREHASH_SearchRegions = qdPrehash("SearchRegions");
char const* const _PREHASH_SearchType = qdPrehash("SearchType");
char const* const _PREHASH_Seconds = qdPrehash("Seconds");
// Seconds stands above the two SecPer names because "o" precedes "p".
char const* const _PREHASH_SecPerDay = qdPrehash("SecPerDay");
char const* const _PREHASH_SecPerYear = qdPrehash("SecPerYear");
char const* const _PREHASH_Sections = qdPrehash("Sections");
char const* const _PREHASH_SeeAVs = qdPrehash("SeeAVs");
char const* const _PREHASH_SeedCapability = qdPrehash("SeedCapability");
char const* const _PREHASH_Selected = qdPrehash("Selected");
char const* const _PREHASH_SelectedPrims = qdPrehash("SelectedPrims");
char const* const _PREHASH_Selection = qdPrehash("Selection");
char const* const _PREHASH_SelfCount = qdPrehash("SelfCount");
char const* const _PREHASH_Sender = qdPrehash("Sender");
char const* const _PREHASH_SendPacket = qdPrehash("SendPacket");
char const* const _PREHASH_SendPostcard = qdPrehash("SendPostcard");
char const* const _PREHASH_SendXferPacket = qdPrehash("SendXferPacket");
char const* const _PREHASH_SensedData = qdPrehash("SensedData");
char const* const _PREHASH_SequenceID = qdPrehash("SequenceID");
// Serial, SerialNum and InventorySerial are three names; the shortest isn't a fallback for the
// others.
char const* const _PREHASH_Serial = qdPrehash("Serial");
char const* const _PREHASH_SerialNum = qdPrehash("SerialNum");
char const* const _PREHASH_SessionID = qdPrehash("SessionID");
char const* const _PREHASH_Set = qdPrehash("Set");
char const* const _PREHASH_SetAlwaysRun = qdPrehash("SetAlwaysRun");
char const* const _PREHASH_SetCPURatio = qdPrehash("SetCPURatio");
char const* const _PREHASH_SetFollowCamProperties = qdPrehash("SetFollowCamProperties");
char const* const _PREHASH_SetGroupAcceptNotices = qdPrehash("SetGroupAcceptNotices");
char const* const _PREHASH_SetGroupContribution = qdPrehash("SetGroupContribution");
char const* const _PREHASH_SetScriptRunning = qdPrehash("SetScriptRunning");
char const* const _PREHASH_SetSimPresenceInDatabase = qdPrehash("SetSimPresenceInDatabase");
char const* const _PREHASH_SetSimStatusInDatabase = qdPrehash("SetSimStatusInDatabase");
// SetStartLocation and SetStartLocationRequest both exist, so the version without Request is a
// complete name and not a shortened one.
char const* const _PREHASH_SetStartLocation = qdPrehash("SetStartLocation");
char const* const _PREHASH_SetStartLocationRequest = qdPrehash("SetStartLocationRequest");
char const* const _PREHASH_SharedData = qdPrehash("SharedData");
char const* const _PREHASH_ShowDir = qdPrehash("ShowDir");
char const* const _PREHASH_ShowInList = qdPrehash("ShowInList");
char const* const _PREHASH_SimAccess = qdPrehash("SimAccess");
char const* const _PREHASH_SimApproved = qdPrehash("SimApproved");
char const* const _PREHASH_SimCrashed = qdPrehash("SimCrashed");
char const* const _PREHASH_SimData = qdPrehash("SimData");
char const* const _PREHASH_SimFilename = qdPrehash("SimFilename");
char const* const _PREHASH_SimFPS = qdPrehash("SimFPS");
// Sim and Simulator are both used as prefixes, and SimIP and SimulatorIP exist side by side.
// Writing the prefix out in full turns one valid name into another, which no compiler check
// catches.
char const* const _PREHASH_SimIP = qdPrehash("SimIP");
char const* const _PREHASH_SimName = qdPrehash("SimName");
char const* const _PREHASH_SimOwner = qdPrehash("SimOwner");
char const* const _PREHASH_SimPort = qdPrehash("SimPort");
char const* const _PREHASH_SimPosition = qdPrehash("SimPosition");
char const* const _PREHASH_SimStats = qdPrehash("SimStats");
char const* const _PREHASH_SimStatus = qdPrehash("SimStatus");
char const* const _PREHASH_SimulatorBlock = qdPrehash("SimulatorBlock");
char const* const _PREHASH_SimulatorFeatures = qdPrehash("SimulatorFeatures");
char const* const _PREHASH_SimulatorInfo = qdPrehash("SimulatorInfo");
char const* const _PREHASH_SimulatorIP = qdPrehash("SimulatorIP");
char const* const _PREHASH_SimulatorLoad = qdPrehash("SimulatorLoad");
char const* const _PREHASH_SimulatorMapUpdate = qdPrehash("SimulatorMapUpdate");
char const* const _PREHASH_SimulatorPresentAtLocation = qdPrehash("SimulatorPresentAtLocation");
char const* const _PREHASH_SimulatorPublicHostBlock = qdPrehash("SimulatorPublicHostBlock");
char const* const _PREHASH_SimulatorReady = qdPrehash("SimulatorReady");
char const* const _PREHASH_SimulatorSetMap = qdPrehash("SimulatorSetMap");
char const* const _PREHASH_SimulatorShutdownRequest = qdPrehash("SimulatorShutdownRequest");
char const* const _PREHASH_SimulatorViewerTimeMessage = qdPrehash("SimulatorViewerTimeMessage");
char const* const _PREHASH_SimWideDeletes = qdPrehash("SimWideDeletes");
char const* const _PREHASH_SimWideMaxPrims = qdPrehash("SimWideMaxPrims");
char const* const _PREHASH_SimWideTotalPrims = qdPrehash("SimWideTotalPrims");
char const* const _PREHASH_SitName = qdPrehash("SitName");
char const* const _PREHASH_SitObject = qdPrehash("SitObject");
char const* const _PREHASH_SitPosition = qdPrehash("SitPosition");
char const* const _PREHASH_SitRotation = qdPrehash("SitRotation");
char const* const _PREHASH_SitTransform = qdPrehash("SitTransform");
char const* const _PREHASH_Size = qdPrehash("Size");
char const* const _PREHASH_SkillsMask = qdPrehash("SkillsMask");
char const* const _PREHASH_SkillsText = qdPrehash("SkillsText");
char const* const _PREHASH_SlaveID = qdPrehash("SlaveID");
char const* const _PREHASH_SlaveParcelData = qdPrehash("SlaveParcelData");
char const* const _PREHASH_SnapSelection = qdPrehash("SnapSelection");
// SnapshotID and ScreenshotID are separate strings that mean different constants, however alike
// they read.
char const* const _PREHASH_SnapshotID = qdPrehash("SnapshotID");
char const* const _PREHASH_SortOrder = qdPrehash("SortOrder");
char const* const _PREHASH_Sound = qdPrehash("Sound");
char const* const _PREHASH_SoundData = qdPrehash("SoundData");
char const* const _PREHASH_SoundID = qdPrehash("SoundID");
char const* const _PREHASH_SoundTrigger = qdPrehash("SoundTrigger");
char const* const _PREHASH_SourceID = qdPrehash("SourceID");
char const* const _PREHASH_SourceType = qdPrehash("SourceType");
char const* const _PREHASH_South = qdPrehash("South");
char const* const _PREHASH_SpaceIP = qdPrehash("SpaceIP");
char const* const _PREHASH_SpawnPointBlock = qdPrehash("SpawnPointBlock");
char const* const _PREHASH_SpawnPointPos = qdPrehash("SpawnPointPos");
char const* const _PREHASH_SquareMetersCommitted = qdPrehash("SquareMetersCommitted");
char const* const _PREHASH_SquareMetersCredit = qdPrehash("SquareMetersCredit");
char const* const _PREHASH_Stamp = qdPrehash("Stamp");
char const* const _PREHASH_StartAnim = qdPrehash("StartAnim");
char const* const _PREHASH_StartAuction = qdPrehash("StartAuction");
char const* const _PREHASH_StartDate = qdPrehash("StartDate");
char const* const _PREHASH_StartDateTime = qdPrehash("StartDateTime");
char const* const _PREHASH_StartGroupProposal = qdPrehash("StartGroupProposal");
char const* const _PREHASH_StartLocationData = qdPrehash("StartLocationData");
char const* const _PREHASH_StartLure = qdPrehash("StartLure");
char const* const _PREHASH_StartPingCheck = qdPrehash("StartPingCheck");
char const* const _PREHASH_StartTime = qdPrehash("StartTime");
// Stat, State and Status differ by their endings alone, and StatID, StatusData and StatValue stand
// among them. The order is that of the letters: "stat", "state", "statesave", "statid", "status".
char const* const _PREHASH_Stat = qdPrehash("Stat");
char const* const _PREHASH_State = qdPrehash("State");
char const* const _PREHASH_StateSave = qdPrehash("StateSave");
char const* const _PREHASH_StatID = qdPrehash("StatID");
char const* const _PREHASH_Status = qdPrehash("Status");
char const* const _PREHASH_StatusData = qdPrehash("StatusData");
char const* const _PREHASH_StatValue = qdPrehash("StatValue");
char const* const _PREHASH_StoreLocal = qdPrehash("StoreLocal");
char const* const _PREHASH_StringValue = qdPrehash("StringValue");
char const* const _PREHASH_Subject = qdPrehash("Subject");
// Its opposite UnsubscribeLoad is sorted under U, so a change that concerns both has to visit two
// places in the definitions and two in the table.
char const* const _PREHASH_SubscribeLoad = qdPrehash("SubscribeLoad");
char const* const _PREHASH_Success = qdPrehash("Success");
char const* const _PREHASH_Summary = qdPrehash("Summary");
char const* const _PREHASH_SunAngVelocity = qdPrehash("SunAngVelocity");
char const* const _PREHASH_SunDirection = qdPrehash("SunDirection");
char const* const _PREHASH_SunHour = qdPrehash("SunHour");
char const* const _PREHASH_SunPhase = qdPrehash("SunPhase");
char const* const _PREHASH_SysCPU = qdPrehash("SysCPU");
char const* const _PREHASH_SysGPU = qdPrehash("SysGPU");
char const* const _PREHASH_SysOS = qdPrehash("SysOS");
char const* const _PREHASH_SysRAM = qdPrehash("SysRAM");
char const* const _PREHASH_System = qdPrehash("System");
char const* const _PREHASH_SystemKickUser = qdPrehash("SystemKickUser");
char const* const _PREHASH_SystemMessage = qdPrehash("SystemMessage");
char const* const _PREHASH_TakeControls = qdPrehash("TakeControls");
char const* const _PREHASH_TallyVotes = qdPrehash("TallyVotes");
char const* const _PREHASH_TargetBlock = qdPrehash("TargetBlock");
char const* const _PREHASH_TargetData = qdPrehash("TargetData");
char const* const _PREHASH_TargetID = qdPrehash("TargetID");
char const* const _PREHASH_TargetIP = qdPrehash("TargetIP");
char const* const _PREHASH_TargetObject = qdPrehash("TargetObject");
char const* const _PREHASH_TargetPort = qdPrehash("TargetPort");
char const* const _PREHASH_TargetType = qdPrehash("TargetType");
char const* const _PREHASH_TaskData = qdPrehash("TaskData");
char const* const _PREHASH_TaskID = qdPrehash("TaskID");
char const* const _PREHASH_TaskIDs = qdPrehash("TaskIDs");
char const* const _PREHASH_TaskLocalID = qdPrehash("TaskLocalID");
char const* const _PREHASH_TaskName = qdPrehash("TaskName");
char const* const _PREHASH_TaxDate = qdPrehash("TaxDate");
char const* const _PREHASH_TelehubBlock = qdPrehash("TelehubBlock");
char const* const _PREHASH_TelehubInfo = qdPrehash("TelehubInfo");
char const* const _PREHASH_TelehubPos = qdPrehash("TelehubPos");
char const* const _PREHASH_TelehubRot = qdPrehash("TelehubRot");
char const* const _PREHASH_TeleportCancel = qdPrehash("TeleportCancel");
char const* const _PREHASH_TeleportFailed = qdPrehash("TeleportFailed");
char const* const _PREHASH_TeleportFinish = qdPrehash("TeleportFinish");
char const* const _PREHASH_TeleportFlags = qdPrehash("TeleportFlags");
char const* const _PREHASH_TeleportLandingStatusChanged = qdPrehash("TeleportLandingStatusChanged");
char const* const _PREHASH_TeleportLandmarkRequest = qdPrehash("TeleportLandmarkRequest");
// TeleportLocal is a whole name and not the beginning of TeleportLocationRequest; the two part
// after "teleportloca".
char const* const _PREHASH_TeleportLocal = qdPrehash("TeleportLocal");
char const* const _PREHASH_TeleportLocationRequest = qdPrehash("TeleportLocationRequest");
char const* const _PREHASH_TeleportLureRequest = qdPrehash("TeleportLureRequest");
char const* const _PREHASH_TeleportMinPrice = qdPrehash("TeleportMinPrice");
char const* const _PREHASH_TeleportPriceExponent = qdPrehash("TeleportPriceExponent");
char const* const _PREHASH_TeleportProgress = qdPrehash("TeleportProgress");
char const* const _PREHASH_TeleportRequest = qdPrehash("TeleportRequest");
char const* const _PREHASH_TeleportStart = qdPrehash("TeleportStart");
char const* const _PREHASH_Tempfile = qdPrehash("Tempfile");
char const* const _PREHASH_TerminateFriendship = qdPrehash("TerminateFriendship");
// The numbered terrain names count from 0 to 3, for TerrainBase as well as for TerrainDetail.
// Nothing computes a constant from its number, so code that wants all four has to name all four.
char const* const _PREHASH_TerrainBase0 = qdPrehash("TerrainBase0");
char const* const _PREHASH_TerrainBase1 = qdPrehash("TerrainBase1");
char const* const _PREHASH_TerrainBase2 = qdPrehash("TerrainBase2");
char const* const _PREHASH_TerrainBase3 = qdPrehash("TerrainBase3");
char const* const _PREHASH_TerrainDetail0 = qdPrehash("TerrainDetail0");
char const* const _PREHASH_TerrainDetail1 = qdPrehash("TerrainDetail1");
char const* const _PREHASH_TerrainDetail2 = qdPrehash("TerrainDetail2");
char const* const _PREHASH_TerrainDetail3 = qdPrehash("TerrainDetail3");
// The two digits run through 00, 01, 10 and 11, which makes four names here and four for
// TerrainStartHeight. They are parts of the text, not an index into an array.
char const* const _PREHASH_TerrainHeightRange00 = qdPrehash("TerrainHeightRange00");
char const* const _PREHASH_TerrainHeightRange01 = qdPrehash("TerrainHeightRange01");
char const* const _PREHASH_TerrainHeightRange10 = qdPrehash("TerrainHeightRange10");
char const* const _PREHASH_TerrainHeightRange11 = qdPrehash("TerrainHeightRange11");
char const* const _PREHASH_TerrainLowerLimit = qdPrehash("TerrainLowerLimit");
char const* const _PREHASH_TerrainRaiseLimit = qdPrehash("TerrainRaiseLimit");
char const* const _PREHASH_TerrainStartHeight00 = qdPrehash("TerrainStartHeight00");
char const* const _PREHASH_TerrainStartHeight01 = qdPrehash("TerrainStartHeight01");
char const* const _PREHASH_TerrainStartHeight10 = qdPrehash("TerrainStartHeight10");
char const* const _PREHASH_TerrainStartHeight11 = qdPrehash("TerrainStartHeight11");
char const* const _PREHASH_TerseDateID = qdPrehash("TerseDateID");
char const* const _PREHASH_Test0 = qdPrehash("Test0");
char const* const _PREHASH_Test1 = qdPrehash("Test1");
char const* const _PREHASH_Test2 = qdPrehash("Test2");
// The block is numbered 1 although Test0, Test1 and Test2 above begin at 0; there is no TestBlock0
// in the list.
char const* const _PREHASH_TestBlock1 = qdPrehash("TestBlock1");
char const* const _PREHASH_TestMessage = qdPrehash("TestMessage");
char const* const _PREHASH_Text = qdPrehash("Text");
char const* const _PREHASH_TextColor = qdPrehash("TextColor");
char const* const _PREHASH_TextureAnim = qdPrehash("TextureAnim");
char const* const _PREHASH_TextureData = qdPrehash("TextureData");
char const* const _PREHASH_TextureEntry = qdPrehash("TextureEntry");
char const* const _PREHASH_TextureID = qdPrehash("TextureID");
char const* const _PREHASH_TextureIndex = qdPrehash("TextureIndex");
char const* const _PREHASH_Textures = qdPrehash("Textures");
char const* const _PREHASH_TexturesChanged = qdPrehash("TexturesChanged");
char const* const _PREHASH_Throttle = qdPrehash("Throttle");
char const* const _PREHASH_Throttles = qdPrehash("Throttles");
char const* const _PREHASH_Time = qdPrehash("Time");
char const* const _PREHASH_TimeDilation = qdPrehash("TimeDilation");
char const* const _PREHASH_TimeInfo = qdPrehash("TimeInfo");
char const* const _PREHASH_TimeSinceLast = qdPrehash("TimeSinceLast");
// Timestamp is one word with a small s, whereas TimeToLive and TimeSinceLast have inner capitals.
// CovenantTimestamp follows the same form as this one.
char const* const _PREHASH_Timestamp = qdPrehash("Timestamp");
char const* const _PREHASH_TimeToLive = qdPrehash("TimeToLive");
char const* const _PREHASH_Title = qdPrehash("Title");
char const* const _PREHASH_TitleRoleID = qdPrehash("TitleRoleID");
char const* const _PREHASH_To = qdPrehash("To");
// ToAgentID and ToAgentId differ in nothing but the case of the last letter. C++ identifiers are
// case-sensitive, so both constants can exist, and the order without regard to case can't rank
// them. Code has to pick the spelling that its message uses; the other one compiles as well.
char const* const _PREHASH_ToAgentID = qdPrehash("ToAgentID");
char const* const _PREHASH_ToAgentId = qdPrehash("ToAgentId");
char const* const _PREHASH_ToGroupID = qdPrehash("ToGroupID");
char const* const _PREHASH_Token = qdPrehash("Token");
char const* const _PREHASH_Top = qdPrehash("Top");
char const* const _PREHASH_TopPick = qdPrehash("TopPick");
char const* const _PREHASH_TotalCredits = qdPrehash("TotalCredits");
char const* const _PREHASH_TotalDebits = qdPrehash("TotalDebits");
char const* const _PREHASH_TotalNumItems = qdPrehash("TotalNumItems");
// TotalObjectCount and TotalObjects are two names, and so are ObjectCount and Objects without the
// prefix.
char const* const _PREHASH_TotalObjectCount = qdPrehash("TotalObjectCount");
char const* const _PREHASH_TotalObjects = qdPrehash("TotalObjects");
char const* const _PREHASH_TotalPairs = qdPrehash("TotalPairs");
char const* const _PREHASH_TotalPrims = qdPrehash("TotalPrims");
char const* const _PREHASH_TouchName = qdPrehash("TouchName");
char const* const _PREHASH_TrackAgent = qdPrehash("TrackAgent");
char const* const _PREHASH_TransactionBlock = qdPrehash("TransactionBlock");
char const* const _PREHASH_TransactionData = qdPrehash("TransactionData");
char const* const _PREHASH_TransactionID = qdPrehash("TransactionID");
char const* const _PREHASH_TransactionSuccess = qdPrehash("TransactionSuccess");
char const* const _PREHASH_TransactionTime = qdPrehash("TransactionTime");
char const* const _PREHASH_TransactionType = qdPrehash("TransactionType");
char const* const _PREHASH_TransferAbort = qdPrehash("TransferAbort");
char const* const _PREHASH_TransferData = qdPrehash("TransferData");
char const* const _PREHASH_TransferID = qdPrehash("TransferID");
char const* const _PREHASH_TransferInfo = qdPrehash("TransferInfo");
char const* const _PREHASH_TransferInventory = qdPrehash("TransferInventory");
char const* const _PREHASH_TransferInventoryAck = qdPrehash("TransferInventoryAck");
// TransferPacket isn't SendXferPacket under another name; the two sets of names have no constant
// in common.
char const* const _PREHASH_TransferPacket = qdPrehash("TransferPacket");
char const* const _PREHASH_TransferRequest = qdPrehash("TransferRequest");
char const* const _PREHASH_Type = qdPrehash("Type");
char const* const _PREHASH_TypeData = qdPrehash("TypeData");
char const* const _PREHASH_UCoord = qdPrehash("UCoord");
char const* const _PREHASH_Undo = qdPrehash("Undo");
char const* const _PREHASH_UndoLand = qdPrehash("UndoLand");
char const* const _PREHASH_UnixTime = qdPrehash("UnixTime");
char const* const _PREHASH_UnsubscribeLoad = qdPrehash("UnsubscribeLoad");
char const* const _PREHASH_UpAxis = qdPrehash("UpAxis");
char const* const _PREHASH_UpdateAttachment = qdPrehash("UpdateAttachment");
char const* const _PREHASH_UpdateBlock = qdPrehash("UpdateBlock");
char const* const _PREHASH_UpdateCreateInventoryItem = qdPrehash("UpdateCreateInventoryItem");
char const* const _PREHASH_UpdateData = qdPrehash("UpdateData");
char const* const _PREHASH_UpdateFlags = qdPrehash("UpdateFlags");
char const* const _PREHASH_UpdateGroupInfo = qdPrehash("UpdateGroupInfo");
char const* const _PREHASH_UpdateInventoryFolder = qdPrehash("UpdateInventoryFolder");
char const* const _PREHASH_UpdateInventoryItem = qdPrehash("UpdateInventoryItem");
char const* const _PREHASH_UpdateMuteListEntry = qdPrehash("UpdateMuteListEntry");
char const* const _PREHASH_UpdateParcel = qdPrehash("UpdateParcel");
char const* const _PREHASH_UpdateSimulator = qdPrehash("UpdateSimulator");
char const* const _PREHASH_UpdateTaskInventory = qdPrehash("UpdateTaskInventory");
char const* const _PREHASH_UpdateType = qdPrehash("UpdateType");
char const* const _PREHASH_UpdateUserInfo = qdPrehash("UpdateUserInfo");
char const* const _PREHASH_URL = qdPrehash("URL");
// The names beginning with Use are ordered by the letters that follow, without regard to where a
// word starts, which is why UsecSinceStart lies between UseCircuitCode and UseEstateSun, and the
// User names come after UsePhysics.
char const* const _PREHASH_UseBigPackets = qdPrehash("UseBigPackets");
char const* const _PREHASH_UseCachedMuteList = qdPrehash("UseCachedMuteList");
char const* const _PREHASH_UseCircuitCode = qdPrehash("UseCircuitCode");
char const* const _PREHASH_UsecSinceStart = qdPrehash("UsecSinceStart");
char const* const _PREHASH_UseEstateSun = qdPrehash("UseEstateSun");
char const* const _PREHASH_UseExistingAsset = qdPrehash("UseExistingAsset");
char const* const _PREHASH_UsePhysics = qdPrehash("UsePhysics");
char const* const _PREHASH_User = qdPrehash("User");
char const* const _PREHASH_UserData = qdPrehash("UserData");
char const* const _PREHASH_UserInfo = qdPrehash("UserInfo");
char const* const _PREHASH_UserInfoReply = qdPrehash("UserInfoReply");
char const* const _PREHASH_UserInfoRequest = qdPrehash("UserInfoRequest");
char const* const _PREHASH_UserLocation = qdPrehash("UserLocation");
char const* const _PREHASH_UserLookAt = qdPrehash("UserLookAt");
char const* const _PREHASH_UserReport = qdPrehash("UserReport");
// UserReportInternal extends UserReport by an ending and has its own pointer, so it needs a
// handler of its own.
char const* const _PREHASH_UserReportInternal = qdPrehash("UserReportInternal");
char const* const _PREHASH_Users = qdPrehash("Users");
char const* const _PREHASH_UUID = qdPrehash("UUID");
// The group form has GroupName where the plain pair has Name: UUIDGroupNameReply and
// UUIDGroupNameRequest beside UUIDNameReply and UUIDNameRequest, with UUIDNameBlock in between.
char const* const _PREHASH_UUIDGroupNameReply = qdPrehash("UUIDGroupNameReply");
char const* const _PREHASH_UUIDGroupNameRequest = qdPrehash("UUIDGroupNameRequest");
char const* const _PREHASH_UUIDNameBlock = qdPrehash("UUIDNameBlock");
char const* const _PREHASH_UUIDNameReply = qdPrehash("UUIDNameReply");
char const* const _PREHASH_UUIDNameRequest = qdPrehash("UUIDNameRequest");
char const* const _PREHASH_ValidUntil = qdPrehash("ValidUntil");
char const* const _PREHASH_Value = qdPrehash("Value");
char const* const _PREHASH_VCoord = qdPrehash("VCoord");
char const* const _PREHASH_Velocity = qdPrehash("Velocity");
// Off precedes On, since "f" comes before "n"; the two names differ in their last letters alone.
char const* const _PREHASH_VelocityInterpolateOff = qdPrehash("VelocityInterpolateOff");
char const* const _PREHASH_VelocityInterpolateOn = qdPrehash("VelocityInterpolateOn");
char const* const _PREHASH_Version = qdPrehash("Version");
char const* const _PREHASH_VersionString = qdPrehash("VersionString");
char const* const _PREHASH_VerticalAngle = qdPrehash("VerticalAngle");
char const* const _PREHASH_VFileID = qdPrehash("VFileID");
char const* const _PREHASH_VFileType = qdPrehash("VFileType");
char const* const _PREHASH_Victim = qdPrehash("Victim");
// Contains CircuitCode, as does UseCircuitCode, but equals neither it nor the plain form; a
// pointer comparison tells all of them apart.
char const* const _PREHASH_ViewerCircuitCode = qdPrehash("ViewerCircuitCode");
char const* const _PREHASH_ViewerEffect = qdPrehash("ViewerEffect");
char const* const _PREHASH_ViewerFilename = qdPrehash("ViewerFilename");
char const* const _PREHASH_ViewerFrozenMessage = qdPrehash("ViewerFrozenMessage");
char const* const _PREHASH_ViewerIP = qdPrehash("ViewerIP");
char const* const _PREHASH_ViewerPosition = qdPrehash("ViewerPosition");
// StartAuction with a Viewer prefix is a name of its own, sorted under V.
char const* const _PREHASH_ViewerStartAuction = qdPrehash("ViewerStartAuction");
char const* const _PREHASH_ViewerStats = qdPrehash("ViewerStats");
char const* const _PREHASH_VisualParam = qdPrehash("VisualParam");
char const* const _PREHASH_VolumeDetail = qdPrehash("VolumeDetail");
char const* const _PREHASH_VoteCast = qdPrehash("VoteCast");
char const* const _PREHASH_VoteID = qdPrehash("VoteID");
char const* const _PREHASH_VoteInitiator = qdPrehash("VoteInitiator");
char const* const _PREHASH_VoteItem = qdPrehash("VoteItem");
char const* const _PREHASH_VoteResult = qdPrehash("VoteResult");
char const* const _PREHASH_VoteType = qdPrehash("VoteType");
// WantToMask and WantToText form the same kind of pair as SkillsMask and SkillsText further up:
// one stem with two endings, and so two strings each.
char const* const _PREHASH_WantToMask = qdPrehash("WantToMask");
char const* const _PREHASH_WantToText = qdPrehash("WantToText");
char const* const _PREHASH_WaterHeight = qdPrehash("WaterHeight");
char const* const _PREHASH_WearableData = qdPrehash("WearableData");
char const* const _PREHASH_WearableType = qdPrehash("WearableType");
char const* const _PREHASH_WebProfilesDisabled = qdPrehash("WebProfilesDisabled");
char const* const _PREHASH_West = qdPrehash("West");
char const* const _PREHASH_Width = qdPrehash("Width");
char const* const _PREHASH_WinnerID = qdPrehash("WinnerID");
char const* const _PREHASH_World = qdPrehash("World");
char const* const _PREHASH_X = qdPrehash("X");
char const* const _PREHASH_XferID = qdPrehash("XferID");
char const* const _PREHASH_Y = qdPrehash("Y");
char const* const _PREHASH_You = qdPrehash("You");
char const* const _PREHASH_Z = qdPrehash("Z");

// A row stores the address of a constant and not its value, so building the table doesn't depend
// on the pointers being filled already; the value is read when someone follows the address. The
// text in a row has to agree with the constant beside it, which the compiler doesn't check. The
// rows are in the same order as the definitions, sorted without regard to case, so a binary search
// using strcmp would go wrong: strcmp puts AgentSetAppearance before Agents, the table puts it
// after.
const QDPrehashEntry gPrehashEntries[] = {
    {"AABBMax", &_PREHASH_AABBMax},
    {"AABBMin", &_PREHASH_AABBMin},
    {"AbortXfer", &_PREHASH_AbortXfer},
    {"AboutText", &_PREHASH_AboutText},
    {"AbuseRegionID", &_PREHASH_AbuseRegionID},
    {"AbuseRegionName", &_PREHASH_AbuseRegionName},
    {"AbuserID", &_PREHASH_AbuserID},
    {"AcceptCallingCard", &_PREHASH_AcceptCallingCard},
    {"AcceptFriendship", &_PREHASH_AcceptFriendship},
    {"AcceptNotices", &_PREHASH_AcceptNotices},
    {"Access", &_PREHASH_Access},
    {"Action", &_PREHASH_Action},
    {"ActivateGestures", &_PREHASH_ActivateGestures},
    {"ActivateGroup", &_PREHASH_ActivateGroup},
    {"ActiveGroupID", &_PREHASH_ActiveGroupID},
    {"ActualArea", &_PREHASH_ActualArea},
    {"AddCircuitCode", &_PREHASH_AddCircuitCode},
    {"AddFlags", &_PREHASH_AddFlags},
    {"AddItem", &_PREHASH_AddItem},
    {"AgentAccess", &_PREHASH_AgentAccess},
    {"AgentAlertMessage", &_PREHASH_AgentAlertMessage},
    {"AgentAnimation", &_PREHASH_AgentAnimation},
    {"AgentBlock", &_PREHASH_AgentBlock},
    {"AgentCachedTexture", &_PREHASH_AgentCachedTexture},
    {"AgentCachedTextureResponse", &_PREHASH_AgentCachedTextureResponse},
    {"AgentCount", &_PREHASH_AgentCount},
    {"AgentData", &_PREHASH_AgentData},
    {"AgentDataUpdate", &_PREHASH_AgentDataUpdate},
    {"AgentDataUpdateRequest", &_PREHASH_AgentDataUpdateRequest},
    {"AgentDropGroup", &_PREHASH_AgentDropGroup},
    {"AgentFOV", &_PREHASH_AgentFOV},
    {"AgentGroupData", &_PREHASH_AgentGroupData},
    {"AgentGroupDataUpdate", &_PREHASH_AgentGroupDataUpdate},
    {"AgentHeightWidth", &_PREHASH_AgentHeightWidth},
    {"AgentID", &_PREHASH_AgentID},
    {"AgentInfo", &_PREHASH_AgentInfo},
    {"AgentIsNowWearing", &_PREHASH_AgentIsNowWearing},
    {"AgentLegacyAccess", &_PREHASH_AgentLegacyAccess},
    {"AgentList", &_PREHASH_AgentList},
    {"AgentMaxAccess", &_PREHASH_AgentMaxAccess},
    {"AgentMovementComplete", &_PREHASH_AgentMovementComplete},
    {"AgentPause", &_PREHASH_AgentPause},
    {"AgentPos", &_PREHASH_AgentPos},
    {"AgentPosition", &_PREHASH_AgentPosition},
    {"AgentPowers", &_PREHASH_AgentPowers},
    {"AgentQuitCopy", &_PREHASH_AgentQuitCopy},
    {"AgentRelated", &_PREHASH_AgentRelated},
    {"AgentRequestSit", &_PREHASH_AgentRequestSit},
    {"AgentResume", &_PREHASH_AgentResume},
    {"Agents", &_PREHASH_Agents},
    {"AgentSetAppearance", &_PREHASH_AgentSetAppearance},
    {"AgentsInView", &_PREHASH_AgentsInView},
    {"AgentSit", &_PREHASH_AgentSit},
    {"AgentTextures", &_PREHASH_AgentTextures},
    {"AgentThrottle", &_PREHASH_AgentThrottle},
    {"AgentUpdate", &_PREHASH_AgentUpdate},
    {"AgentVel", &_PREHASH_AgentVel},
    {"AgentWearablesRequest", &_PREHASH_AgentWearablesRequest},
    {"AgentWearablesUpdate", &_PREHASH_AgentWearablesUpdate},
    {"AgeVerificationBlock", &_PREHASH_AgeVerificationBlock},
    {"AggregatePermInventory", &_PREHASH_AggregatePermInventory},
    {"AggregatePermNextOwner", &_PREHASH_AggregatePermNextOwner},
    {"AggregatePerms", &_PREHASH_AggregatePerms},
    {"AggregatePermTextures", &_PREHASH_AggregatePermTextures},
    {"AggregatePermTexturesOwner", &_PREHASH_AggregatePermTexturesOwner},
    {"AlertData", &_PREHASH_AlertData},
    {"AlertInfo", &_PREHASH_AlertInfo},
    {"AlertMessage", &_PREHASH_AlertMessage},
    {"AllowPublish", &_PREHASH_AllowPublish},
    {"AlreadyVoted", &_PREHASH_AlreadyVoted},
    {"AlwaysRun", &_PREHASH_AlwaysRun},
    {"Amount", &_PREHASH_Amount},
    {"Animation", &_PREHASH_Animation},
    {"AnimationData", &_PREHASH_AnimationData},
    {"AnimationList", &_PREHASH_AnimationList},
    {"AnimationSourceList", &_PREHASH_AnimationSourceList},
    {"AnimID", &_PREHASH_AnimID},
    {"AnimSequenceID", &_PREHASH_AnimSequenceID},
    {"AnyAVSounds", &_PREHASH_AnyAVSounds},
    {"AppearanceData", &_PREHASH_AppearanceData},
    {"AppearanceHover", &_PREHASH_AppearanceHover},
    {"AppearanceVersion", &_PREHASH_AppearanceVersion},
    {"Arc", &_PREHASH_Arc},
    {"Area", &_PREHASH_Area},
    {"Aspect", &_PREHASH_Aspect},
    {"AssetBlock", &_PREHASH_AssetBlock},
    {"AssetData", &_PREHASH_AssetData},
    {"AssetID", &_PREHASH_AssetID},
    {"AssetType", &_PREHASH_AssetType},
    {"AssetUploadComplete", &_PREHASH_AssetUploadComplete},
    {"AssetUploadRequest", &_PREHASH_AssetUploadRequest},
    {"AtAxis", &_PREHASH_AtAxis},
    {"AtomicPassObject", &_PREHASH_AtomicPassObject},
    {"AttachedSound", &_PREHASH_AttachedSound},
    {"AttachedSoundGainChange", &_PREHASH_AttachedSoundGainChange},
    {"AttachmentBlock", &_PREHASH_AttachmentBlock},
    {"AttachmentNeedsSave", &_PREHASH_AttachmentNeedsSave},
    {"AttachmentPoint", &_PREHASH_AttachmentPoint},
    {"AttachmentPt", &_PREHASH_AttachmentPt},
    {"Auction", &_PREHASH_Auction},
    {"AuctionData", &_PREHASH_AuctionData},
    {"AuctionID", &_PREHASH_AuctionID},
    {"Audible", &_PREHASH_Audible},
    {"AuthBuyerID", &_PREHASH_AuthBuyerID},
    {"AuthorizedBuyerID", &_PREHASH_AuthorizedBuyerID},
    {"AutoPilot", &_PREHASH_AutoPilot},
    {"AutosaveData", &_PREHASH_AutosaveData},
    {"AvatarAnimation", &_PREHASH_AvatarAnimation},
    {"AvatarAppearance", &_PREHASH_AvatarAppearance},
    {"AvatarClassifiedReply", &_PREHASH_AvatarClassifiedReply},
    {"AvatarGroupsReply", &_PREHASH_AvatarGroupsReply},
    {"AvatarID", &_PREHASH_AvatarID},
    {"AvatarInterestsReply", &_PREHASH_AvatarInterestsReply},
    {"AvatarInterestsUpdate", &_PREHASH_AvatarInterestsUpdate},
    {"AvatarNotesReply", &_PREHASH_AvatarNotesReply},
    {"AvatarNotesUpdate", &_PREHASH_AvatarNotesUpdate},
    {"AvatarPickerReply", &_PREHASH_AvatarPickerReply},
    {"AvatarPickerRequest", &_PREHASH_AvatarPickerRequest},
    {"AvatarPickerRequestBackend", &_PREHASH_AvatarPickerRequestBackend},
    {"AvatarPicksReply", &_PREHASH_AvatarPicksReply},
    {"AvatarPropertiesReply", &_PREHASH_AvatarPropertiesReply},
    {"AvatarPropertiesRequest", &_PREHASH_AvatarPropertiesRequest},
    {"AvatarPropertiesRequestBackend", &_PREHASH_AvatarPropertiesRequestBackend},
    {"AvatarPropertiesUpdate", &_PREHASH_AvatarPropertiesUpdate},
    {"AvatarSitResponse", &_PREHASH_AvatarSitResponse},
    {"AvatarTextureUpdate", &_PREHASH_AvatarTextureUpdate},
    {"AvgAgentsInView", &_PREHASH_AvgAgentsInView},
    {"AvgViewerFPS", &_PREHASH_AvgViewerFPS},
    {"Balance", &_PREHASH_Balance},
    {"BaseMask", &_PREHASH_BaseMask},
    {"BillableArea", &_PREHASH_BillableArea},
    {"BillableFactor", &_PREHASH_BillableFactor},
    {"BinaryBucket", &_PREHASH_BinaryBucket},
    {"Bitmap", &_PREHASH_Bitmap},
    {"Body", &_PREHASH_Body},
    {"BodyRotation", &_PREHASH_BodyRotation},
    {"BornOn", &_PREHASH_BornOn},
    {"Bottom", &_PREHASH_Bottom},
    {"BrushSize", &_PREHASH_BrushSize},
    {"BulkUpdateInventory", &_PREHASH_BulkUpdateInventory},
    {"ButtonData", &_PREHASH_ButtonData},
    {"ButtonIndex", &_PREHASH_ButtonIndex},
    {"ButtonLabel", &_PREHASH_ButtonLabel},
    {"Buttons", &_PREHASH_Buttons},
    {"BuyerID", &_PREHASH_BuyerID},
    {"BuyObjectInventory", &_PREHASH_BuyObjectInventory},
    {"BypassRaycast", &_PREHASH_BypassRaycast},
    {"Bytes", &_PREHASH_Bytes},
    {"CacheID", &_PREHASH_CacheID},
    {"CacheMissType", &_PREHASH_CacheMissType},
    {"CallbackID", &_PREHASH_CallbackID},
    {"CameraAtAxis", &_PREHASH_CameraAtAxis},
    {"CameraAtOffset", &_PREHASH_CameraAtOffset},
    {"CameraCenter", &_PREHASH_CameraCenter},
    {"CameraCollidePlane", &_PREHASH_CameraCollidePlane},
    {"CameraConstraint", &_PREHASH_CameraConstraint},
    {"CameraEyeOffset", &_PREHASH_CameraEyeOffset},
    {"CameraLeftAxis", &_PREHASH_CameraLeftAxis},
    {"CameraProperty", &_PREHASH_CameraProperty},
    {"CameraUpAxis", &_PREHASH_CameraUpAxis},
    {"CanAcceptAgents", &_PREHASH_CanAcceptAgents},
    {"CanAcceptTasks", &_PREHASH_CanAcceptTasks},
    {"CancelAuction", &_PREHASH_CancelAuction},
    {"CandidateID", &_PREHASH_CandidateID},
    {"Category", &_PREHASH_Category},
    {"CategoryID", &_PREHASH_CategoryID},
    {"Center", &_PREHASH_Center},
    {"Change", &_PREHASH_Change},
    {"ChangedGrid", &_PREHASH_ChangedGrid},
    {"ChangeInventoryItemFlags", &_PREHASH_ChangeInventoryItemFlags},
    {"ChangeUserRights", &_PREHASH_ChangeUserRights},
    {"Channel", &_PREHASH_Channel},
    {"ChannelID", &_PREHASH_ChannelID},
    {"ChannelType", &_PREHASH_ChannelType},
    {"Charter", &_PREHASH_Charter},
    {"CharterMember", &_PREHASH_CharterMember},
    {"ChatChannel", &_PREHASH_ChatChannel},
    {"ChatData", &_PREHASH_ChatData},
    {"ChatFlags", &_PREHASH_ChatFlags},
    {"ChatFromSimulator", &_PREHASH_ChatFromSimulator},
    {"ChatFromViewer", &_PREHASH_ChatFromViewer},
    {"ChatNormalOffset", &_PREHASH_ChatNormalOffset},
    {"ChatNormalRange", &_PREHASH_ChatNormalRange},
    {"ChatPass", &_PREHASH_ChatPass},
    {"ChatShoutOffset", &_PREHASH_ChatShoutOffset},
    {"ChatShoutRange", &_PREHASH_ChatShoutRange},
    {"ChatType", &_PREHASH_ChatType},
    {"ChatWhisperOffset", &_PREHASH_ChatWhisperOffset},
    {"ChatWhisperRange", &_PREHASH_ChatWhisperRange},
    {"CheckFlags", &_PREHASH_CheckFlags},
    {"CheckParcelAuctions", &_PREHASH_CheckParcelAuctions},
    {"CheckParcelSales", &_PREHASH_CheckParcelSales},
    {"ChildAgentAlive", &_PREHASH_ChildAgentAlive},
    {"ChildAgentDying", &_PREHASH_ChildAgentDying},
    {"ChildAgentPositionUpdate", &_PREHASH_ChildAgentPositionUpdate},
    {"ChildAgentUnknown", &_PREHASH_ChildAgentUnknown},
    {"ChildAgentUpdate", &_PREHASH_ChildAgentUpdate},
    {"CircuitCode", &_PREHASH_CircuitCode},
    {"CircuitInfo", &_PREHASH_CircuitInfo},
    {"ClaimDate", &_PREHASH_ClaimDate},
    {"ClaimPrice", &_PREHASH_ClaimPrice},
    {"ClassifiedDelete", &_PREHASH_ClassifiedDelete},
    {"ClassifiedFlags", &_PREHASH_ClassifiedFlags},
    {"ClassifiedGodDelete", &_PREHASH_ClassifiedGodDelete},
    {"ClassifiedID", &_PREHASH_ClassifiedID},
    {"ClassifiedInfoReply", &_PREHASH_ClassifiedInfoReply},
    {"ClassifiedInfoRequest", &_PREHASH_ClassifiedInfoRequest},
    {"ClassifiedInfoUpdate", &_PREHASH_ClassifiedInfoUpdate},
    {"ClearFollowCamProperties", &_PREHASH_ClearFollowCamProperties},
    {"ClickAction", &_PREHASH_ClickAction},
    {"CloseCircuit", &_PREHASH_CloseCircuit},
    {"CoarseLocationUpdate", &_PREHASH_CoarseLocationUpdate},
    {"Code", &_PREHASH_Code},
    {"Codec", &_PREHASH_Codec},
    {"CofVersion", &_PREHASH_CofVersion},
    {"Color", &_PREHASH_Color},
    {"Command", &_PREHASH_Command},
    {"CommandBlock", &_PREHASH_CommandBlock},
    {"CompleteAgentMovement", &_PREHASH_CompleteAgentMovement},
    {"CompleteAuction", &_PREHASH_CompleteAuction},
    {"CompletePingCheck", &_PREHASH_CompletePingCheck},
    {"CompoundMsgID", &_PREHASH_CompoundMsgID},
    {"Compressed", &_PREHASH_Compressed},
    {"ConfirmAuctionStart", &_PREHASH_ConfirmAuctionStart},
    {"ConfirmEnableSimulator", &_PREHASH_ConfirmEnableSimulator},
    {"ConfirmXferPacket", &_PREHASH_ConfirmXferPacket},
    {"Contribution", &_PREHASH_Contribution},
    {"ControlFlags", &_PREHASH_ControlFlags},
    {"Controls", &_PREHASH_Controls},
    {"CopyCenters", &_PREHASH_CopyCenters},
    {"CopyInventoryFromNotecard", &_PREHASH_CopyInventoryFromNotecard},
    {"CopyInventoryItem", &_PREHASH_CopyInventoryItem},
    {"CopyRotates", &_PREHASH_CopyRotates},
    {"Count", &_PREHASH_Count},
    {"CovenantID", &_PREHASH_CovenantID},
    {"CovenantTimestamp", &_PREHASH_CovenantTimestamp},
    {"Cover", &_PREHASH_Cover},
    {"CRC", &_PREHASH_CRC},
    {"CreateGroupReply", &_PREHASH_CreateGroupReply},
    {"CreateGroupRequest", &_PREHASH_CreateGroupRequest},
    {"CreateInventoryFolder", &_PREHASH_CreateInventoryFolder},
    {"CreateInventoryItem", &_PREHASH_CreateInventoryItem},
    {"CreateLandmarkForEvent", &_PREHASH_CreateLandmarkForEvent},
    {"CreateNewOutfitAttachments", &_PREHASH_CreateNewOutfitAttachments},
    {"CreateTrustedCircuit", &_PREHASH_CreateTrustedCircuit},
    {"CreationDate", &_PREHASH_CreationDate},
    {"Creator", &_PREHASH_Creator},
    {"CreatorID", &_PREHASH_CreatorID},
    {"CrossedRegion", &_PREHASH_CrossedRegion},
    {"CurrentInterval", &_PREHASH_CurrentInterval},
    {"Data", &_PREHASH_Data},
    {"DataBlock", &_PREHASH_DataBlock},
    {"DataHomeLocationReply", &_PREHASH_DataHomeLocationReply},
    {"DataHomeLocationRequest", &_PREHASH_DataHomeLocationRequest},
    {"DataPacket", &_PREHASH_DataPacket},
    {"DataServerLogout", &_PREHASH_DataServerLogout},
    {"Date", &_PREHASH_Date},
    {"DateUTC", &_PREHASH_DateUTC},
    {"DeactivateGestures", &_PREHASH_DeactivateGestures},
    {"DeclineCallingCard", &_PREHASH_DeclineCallingCard},
    {"DeclineFriendship", &_PREHASH_DeclineFriendship},
    {"DefaultPayPrice", &_PREHASH_DefaultPayPrice},
    {"Delete", &_PREHASH_Delete},
    {"DeleteOnCompletion", &_PREHASH_DeleteOnCompletion},
    {"DenyTrustedCircuit", &_PREHASH_DenyTrustedCircuit},
    {"DeRezAck", &_PREHASH_DeRezAck},
    {"DerezContainer", &_PREHASH_DerezContainer},
    {"DeRezObject", &_PREHASH_DeRezObject},
    {"Desc", &_PREHASH_Desc},
    {"Descendents", &_PREHASH_Descendents},
    {"Description", &_PREHASH_Description},
    {"DestID", &_PREHASH_DestID},
    {"Destination", &_PREHASH_Destination},
    {"DestinationID", &_PREHASH_DestinationID},
    {"DetachAttachmentIntoInv", &_PREHASH_DetachAttachmentIntoInv},
    {"Details", &_PREHASH_Details},
    {"Dialog", &_PREHASH_Dialog},
    {"Digest", &_PREHASH_Digest},
    {"DirClassifiedQuery", &_PREHASH_DirClassifiedQuery},
    {"DirClassifiedQueryBackend", &_PREHASH_DirClassifiedQueryBackend},
    {"DirClassifiedReply", &_PREHASH_DirClassifiedReply},
    {"Direction", &_PREHASH_Direction},
    {"DirectoryVisibility", &_PREHASH_DirectoryVisibility},
    {"DirEventsReply", &_PREHASH_DirEventsReply},
    {"DirFindQuery", &_PREHASH_DirFindQuery},
    {"DirFindQueryBackend", &_PREHASH_DirFindQueryBackend},
    {"DirGroupsReply", &_PREHASH_DirGroupsReply},
    {"DirLandQuery", &_PREHASH_DirLandQuery},
    {"DirLandQueryBackend", &_PREHASH_DirLandQueryBackend},
    {"DirLandReply", &_PREHASH_DirLandReply},
    {"DirPeopleReply", &_PREHASH_DirPeopleReply},
    {"DirPlacesQuery", &_PREHASH_DirPlacesQuery},
    {"DirPlacesQueryBackend", &_PREHASH_DirPlacesQueryBackend},
    {"DirPlacesReply", &_PREHASH_DirPlacesReply},
    {"DirPopularQuery", &_PREHASH_DirPopularQuery},
    {"DirPopularQueryBackend", &_PREHASH_DirPopularQueryBackend},
    {"DirPopularReply", &_PREHASH_DirPopularReply},
    {"DisableSimulator", &_PREHASH_DisableSimulator},
    {"DiscardLevel", &_PREHASH_DiscardLevel},
    {"Disconnect", &_PREHASH_Disconnect},
    {"DownloadPriority", &_PREHASH_DownloadPriority},
    {"DownloadTotals", &_PREHASH_DownloadTotals},
    {"Dropped", &_PREHASH_Dropped},
    {"DuplicateFlags", &_PREHASH_DuplicateFlags},
    {"Duration", &_PREHASH_Duration},
    {"Dwell", &_PREHASH_Dwell},
    {"DwellInfo", &_PREHASH_DwellInfo},
    {"East", &_PREHASH_East},
    {"EconomyData", &_PREHASH_EconomyData},
    {"EconomyDataRequest", &_PREHASH_EconomyDataRequest},
    {"EdgeData", &_PREHASH_EdgeData},
    {"EdgeDataPacket", &_PREHASH_EdgeDataPacket},
    {"Effect", &_PREHASH_Effect},
    {"EjectData", &_PREHASH_EjectData},
    {"EjecteeID", &_PREHASH_EjecteeID},
    {"EjectGroupMemberReply", &_PREHASH_EjectGroupMemberReply},
    {"EjectGroupMemberRequest", &_PREHASH_EjectGroupMemberRequest},
    {"EjectUser", &_PREHASH_EjectUser},
    {"EMail", &_PREHASH_EMail},
    {"EmailMessageReply", &_PREHASH_EmailMessageReply},
    {"EmailMessageRequest", &_PREHASH_EmailMessageRequest},
    {"Enabled", &_PREHASH_Enabled},
    {"EnableSimulator", &_PREHASH_EnableSimulator},
    {"EndDateTime", &_PREHASH_EndDateTime},
    {"EndPointID", &_PREHASH_EndPointID},
    {"EnergyEfficiency", &_PREHASH_EnergyEfficiency},
    {"EnergyLevel", &_PREHASH_EnergyLevel},
    {"Error", &_PREHASH_Error},
    {"ErrorMessage", &_PREHASH_ErrorMessage},
    {"EstateCovenantReply", &_PREHASH_EstateCovenantReply},
    {"EstateCovenantRequest", &_PREHASH_EstateCovenantRequest},
    {"EstateID", &_PREHASH_EstateID},
    {"EstateName", &_PREHASH_EstateName},
    {"EstateOwnerID", &_PREHASH_EstateOwnerID},
    {"EstateOwnerMessage", &_PREHASH_EstateOwnerMessage},
    {"EventData", &_PREHASH_EventData},
    {"EventFlags", &_PREHASH_EventFlags},
    {"EventGodDelete", &_PREHASH_EventGodDelete},
    {"EventID", &_PREHASH_EventID},
    {"EventInfoReply", &_PREHASH_EventInfoReply},
    {"EventInfoRequest", &_PREHASH_EventInfoRequest},
    {"EventLocationReply", &_PREHASH_EventLocationReply},
    {"EventLocationRequest", &_PREHASH_EventLocationRequest},
    {"EventNotificationAddRequest", &_PREHASH_EventNotificationAddRequest},
    {"EventNotificationRemoveRequest", &_PREHASH_EventNotificationRemoveRequest},
    {"EveryoneMask", &_PREHASH_EveryoneMask},
    {"ExBlock", &_PREHASH_ExBlock},
    {"Experience", &_PREHASH_Experience},
    {"ExperienceID", &_PREHASH_ExperienceID},
    {"ExpirationDate", &_PREHASH_ExpirationDate},
    {"ExternalRegionIP", &_PREHASH_ExternalRegionIP},
    {"Extra", &_PREHASH_Extra},
    {"Extra2", &_PREHASH_Extra2},
    {"ExtraParams", &_PREHASH_ExtraParams},
    {"FaceIndex", &_PREHASH_FaceIndex},
    {"FailedResends", &_PREHASH_FailedResends},
    {"FailStats", &_PREHASH_FailStats},
    {"FailureInfo", &_PREHASH_FailureInfo},
    {"FailureType", &_PREHASH_FailureType},
    {"Far", &_PREHASH_Far},
    {"FeatureDisabled", &_PREHASH_FeatureDisabled},
    {"FetchFolders", &_PREHASH_FetchFolders},
    {"FetchInventory", &_PREHASH_FetchInventory},
    {"FetchInventoryDescendents", &_PREHASH_FetchInventoryDescendents},
    {"FetchInventoryReply", &_PREHASH_FetchInventoryReply},
    {"FetchItems", &_PREHASH_FetchItems},
    {"Field", &_PREHASH_Field},
    {"FileData", &_PREHASH_FileData},
    {"Filename", &_PREHASH_Filename},
    {"FilePath", &_PREHASH_FilePath},
    {"Filter", &_PREHASH_Filter},
    {"Final", &_PREHASH_Final},
    {"FindAgent", &_PREHASH_FindAgent},
    {"FirstDetachAll", &_PREHASH_FirstDetachAll},
    {"FirstName", &_PREHASH_FirstName},
    {"FLAboutText", &_PREHASH_FLAboutText},
    {"Flags", &_PREHASH_Flags},
    {"FLImageID", &_PREHASH_FLImageID},
    {"FolderData", &_PREHASH_FolderData},
    {"FolderID", &_PREHASH_FolderID},
    {"Force", &_PREHASH_Force},
    {"ForceMouselook", &_PREHASH_ForceMouselook},
    {"ForceObjectSelect", &_PREHASH_ForceObjectSelect},
    {"ForceScriptControlRelease", &_PREHASH_ForceScriptControlRelease},
    {"FormFriendship", &_PREHASH_FormFriendship},
    {"ForSale", &_PREHASH_ForSale},
    {"FounderID", &_PREHASH_FounderID},
    {"FOVBlock", &_PREHASH_FOVBlock},
    {"FPS", &_PREHASH_FPS},
    {"FreezeUser", &_PREHASH_FreezeUser},
    {"From", &_PREHASH_From},
    {"FromAddress", &_PREHASH_FromAddress},
    {"FromAgentId", &_PREHASH_FromAgentId},
    {"FromAgentName", &_PREHASH_FromAgentName},
    {"FromGroup", &_PREHASH_FromGroup},
    {"FromName", &_PREHASH_FromName},
    {"FromTaskID", &_PREHASH_FromTaskID},
    {"FrozenData", &_PREHASH_FrozenData},
    {"FullID", &_PREHASH_FullID},
    {"FuseBlock", &_PREHASH_FuseBlock},
    {"Gain", &_PREHASH_Gain},
    {"GenCounter", &_PREHASH_GenCounter},
    {"GenericMessage", &_PREHASH_GenericMessage},
    {"GestureFlags", &_PREHASH_GestureFlags},
    {"GetScriptRunning", &_PREHASH_GetScriptRunning},
    {"GlobalPos", &_PREHASH_GlobalPos},
    {"GlobalX", &_PREHASH_GlobalX},
    {"GlobalY", &_PREHASH_GlobalY},
    {"GlobalZ", &_PREHASH_GlobalZ},
    {"GodID", &_PREHASH_GodID},
    {"GodKickUser", &_PREHASH_GodKickUser},
    {"GodLevel", &_PREHASH_GodLevel},
    {"Godlike", &_PREHASH_Godlike},
    {"GodlikeMessage", &_PREHASH_GodlikeMessage},
    {"GodSessionID", &_PREHASH_GodSessionID},
    {"GodUpdateRegionInfo", &_PREHASH_GodUpdateRegionInfo},
    {"GrabOffset", &_PREHASH_GrabOffset},
    {"GrabOffsetInitial", &_PREHASH_GrabOffsetInitial},
    {"GrabPosition", &_PREHASH_GrabPosition},
    {"GrantData", &_PREHASH_GrantData},
    {"GranterBlock", &_PREHASH_GranterBlock},
    {"GranterID", &_PREHASH_GranterID},
    {"GrantGodlikePowers", &_PREHASH_GrantGodlikePowers},
    {"GrantUserRights", &_PREHASH_GrantUserRights},
    {"GridX", &_PREHASH_GridX},
    {"GridY", &_PREHASH_GridY},
    {"Group", &_PREHASH_Group},
    {"GroupAccountDetailsReply", &_PREHASH_GroupAccountDetailsReply},
    {"GroupAccountDetailsRequest", &_PREHASH_GroupAccountDetailsRequest},
    {"GroupAccountSummaryReply", &_PREHASH_GroupAccountSummaryReply},
    {"GroupAccountSummaryRequest", &_PREHASH_GroupAccountSummaryRequest},
    {"GroupAccountTransactionsReply", &_PREHASH_GroupAccountTransactionsReply},
    {"GroupAccountTransactionsRequest", &_PREHASH_GroupAccountTransactionsRequest},
    {"GroupActiveProposalItemReply", &_PREHASH_GroupActiveProposalItemReply},
    {"GroupActiveProposalsRequest", &_PREHASH_GroupActiveProposalsRequest},
    {"GroupAVSounds", &_PREHASH_GroupAVSounds},
    {"GroupData", &_PREHASH_GroupData},
    {"GroupDataUpdate", &_PREHASH_GroupDataUpdate},
    {"GroupID", &_PREHASH_GroupID},
    {"GroupInsigniaID", &_PREHASH_GroupInsigniaID},
    {"GroupMask", &_PREHASH_GroupMask},
    {"GroupMembershipCount", &_PREHASH_GroupMembershipCount},
    {"GroupMembersReply", &_PREHASH_GroupMembersReply},
    {"GroupMembersRequest", &_PREHASH_GroupMembersRequest},
    {"GroupName", &_PREHASH_GroupName},
    {"GroupNoticeAdd", &_PREHASH_GroupNoticeAdd},
    {"GroupNoticeID", &_PREHASH_GroupNoticeID},
    {"GroupNoticeRequest", &_PREHASH_GroupNoticeRequest},
    {"GroupNoticesListReply", &_PREHASH_GroupNoticesListReply},
    {"GroupNoticesListRequest", &_PREHASH_GroupNoticesListRequest},
    {"GroupOwned", &_PREHASH_GroupOwned},
    {"GroupPowers", &_PREHASH_GroupPowers},
    {"GroupPrims", &_PREHASH_GroupPrims},
    {"GroupProfileReply", &_PREHASH_GroupProfileReply},
    {"GroupProfileRequest", &_PREHASH_GroupProfileRequest},
    {"GroupProposalBallot", &_PREHASH_GroupProposalBallot},
    {"GroupRoleChanges", &_PREHASH_GroupRoleChanges},
    {"GroupRoleDataReply", &_PREHASH_GroupRoleDataReply},
    {"GroupRoleDataRequest", &_PREHASH_GroupRoleDataRequest},
    {"GroupRoleMembersReply", &_PREHASH_GroupRoleMembersReply},
    {"GroupRoleMembersRequest", &_PREHASH_GroupRoleMembersRequest},
    {"GroupRolesCount", &_PREHASH_GroupRolesCount},
    {"GroupRoleUpdate", &_PREHASH_GroupRoleUpdate},
    {"GroupTaxCurrent", &_PREHASH_GroupTaxCurrent},
    {"GroupTaxEstimate", &_PREHASH_GroupTaxEstimate},
    {"GroupTitle", &_PREHASH_GroupTitle},
    {"GroupTitlesReply", &_PREHASH_GroupTitlesReply},
    {"GroupTitlesRequest", &_PREHASH_GroupTitlesRequest},
    {"GroupTitleUpdate", &_PREHASH_GroupTitleUpdate},
    {"GroupVoteHistoryItemReply", &_PREHASH_GroupVoteHistoryItemReply},
    {"GroupVoteHistoryRequest", &_PREHASH_GroupVoteHistoryRequest},
    {"Handle", &_PREHASH_Handle},
    {"HardMaxAgents", &_PREHASH_HardMaxAgents},
    {"HasAttachment", &_PREHASH_HasAttachment},
    {"Hash", &_PREHASH_Hash},
    {"HasTelehub", &_PREHASH_HasTelehub},
    {"Header", &_PREHASH_Header},
    {"HeaderData", &_PREHASH_HeaderData},
    {"HeadRotation", &_PREHASH_HeadRotation},
    {"Health", &_PREHASH_Health},
    {"HealthData", &_PREHASH_HealthData},
    {"HealthMessage", &_PREHASH_HealthMessage},
    {"Height", &_PREHASH_Height},
    {"HeightWidthBlock", &_PREHASH_HeightWidthBlock},
    {"HistoryData", &_PREHASH_HistoryData},
    {"HistoryItemData", &_PREHASH_HistoryItemData},
    {"HostName", &_PREHASH_HostName},
    {"HoverHeight", &_PREHASH_HoverHeight},
    {"Hunter", &_PREHASH_Hunter},
    {"ID", &_PREHASH_ID},
    {"IDBlock", &_PREHASH_IDBlock},
    {"Image", &_PREHASH_Image},
    {"ImageID", &_PREHASH_ImageID},
    {"ImageNotInDatabase", &_PREHASH_ImageNotInDatabase},
    {"ImprovedInstantMessage", &_PREHASH_ImprovedInstantMessage},
    {"ImprovedTerseObjectUpdate", &_PREHASH_ImprovedTerseObjectUpdate},
    {"IMViaEMail", &_PREHASH_IMViaEMail},
    {"Index", &_PREHASH_Index},
    {"Info", &_PREHASH_Info},
    {"InfoBlock", &_PREHASH_InfoBlock},
    {"InitiateDownload", &_PREHASH_InitiateDownload},
    {"InsigniaID", &_PREHASH_InsigniaID},
    {"InternalRegionIP", &_PREHASH_InternalRegionIP},
    {"InternalScriptMail", &_PREHASH_InternalScriptMail},
    {"IntervalDays", &_PREHASH_IntervalDays},
    {"IntValue", &_PREHASH_IntValue},
    {"Invalid", &_PREHASH_Invalid},
    {"InventoryAssetResponse", &_PREHASH_InventoryAssetResponse},
    {"InventoryBlock", &_PREHASH_InventoryBlock},
    {"InventoryData", &_PREHASH_InventoryData},
    {"InventoryDescendents", &_PREHASH_InventoryDescendents},
    {"InventoryID", &_PREHASH_InventoryID},
    {"InventorySerial", &_PREHASH_InventorySerial},
    {"InviteData", &_PREHASH_InviteData},
    {"InviteeID", &_PREHASH_InviteeID},
    {"InviteGroupRequest", &_PREHASH_InviteGroupRequest},
    {"InviteGroupResponse", &_PREHASH_InviteGroupResponse},
    {"Invoice", &_PREHASH_Invoice},
    {"InvType", &_PREHASH_InvType},
    {"IP", &_PREHASH_IP},
    {"IsEstateManager", &_PREHASH_IsEstateManager},
    {"IsForSale", &_PREHASH_IsForSale},
    {"IsGroupOwned", &_PREHASH_IsGroupOwned},
    {"IsOwner", &_PREHASH_IsOwner},
    {"IsOwnerGroup", &_PREHASH_IsOwnerGroup},
    {"IsPhantom", &_PREHASH_IsPhantom},
    {"IsReadable", &_PREHASH_IsReadable},
    {"IsTemporary", &_PREHASH_IsTemporary},
    {"IsTrial", &_PREHASH_IsTrial},
    {"Item", &_PREHASH_Item},
    {"ItemData", &_PREHASH_ItemData},
    {"ItemFlags", &_PREHASH_ItemFlags},
    {"ItemID", &_PREHASH_ItemID},
    {"ItemType", &_PREHASH_ItemType},
    {"JoinGroupReply", &_PREHASH_JoinGroupReply},
    {"JoinGroupRequest", &_PREHASH_JoinGroupRequest},
    {"JointAxisOrAnchor", &_PREHASH_JointAxisOrAnchor},
    {"JointPivot", &_PREHASH_JointPivot},
    {"JointType", &_PREHASH_JointType},
    {"Key", &_PREHASH_Key},
    {"KickedFromEstateID", &_PREHASH_KickedFromEstateID},
    {"KickFlags", &_PREHASH_KickFlags},
    {"KickUser", &_PREHASH_KickUser},
    {"KickUserAck", &_PREHASH_KickUserAck},
    {"KillChildAgents", &_PREHASH_KillChildAgents},
    {"KillObject", &_PREHASH_KillObject},
    {"LandingRegionData", &_PREHASH_LandingRegionData},
    {"LandingType", &_PREHASH_LandingType},
    {"LandmarkID", &_PREHASH_LandmarkID},
    {"LandStatReply", &_PREHASH_LandStatReply},
    {"LandStatRequest", &_PREHASH_LandStatRequest},
    {"LandTaxCurrent", &_PREHASH_LandTaxCurrent},
    {"LandTaxEstimate", &_PREHASH_LandTaxEstimate},
    {"LanguagesText", &_PREHASH_LanguagesText},
    {"LargeGenericMessage", &_PREHASH_LargeGenericMessage},
    {"LastName", &_PREHASH_LastName},
    {"LastOwnerID", &_PREHASH_LastOwnerID},
    {"LastTaxDate", &_PREHASH_LastTaxDate},
    {"LayerData", &_PREHASH_LayerData},
    {"LayerID", &_PREHASH_LayerID},
    {"LayerType", &_PREHASH_LayerType},
    {"LeaveGroupReply", &_PREHASH_LeaveGroupReply},
    {"LeaveGroupRequest", &_PREHASH_LeaveGroupRequest},
    {"Left", &_PREHASH_Left},
    {"LeftAxis", &_PREHASH_LeftAxis},
    {"LightTaxCurrent", &_PREHASH_LightTaxCurrent},
    {"LightTaxEstimate", &_PREHASH_LightTaxEstimate},
    {"LinkInventoryItem", &_PREHASH_LinkInventoryItem},
    {"List", &_PREHASH_List},
    {"LiveHelpGroupReply", &_PREHASH_LiveHelpGroupReply},
    {"LiveHelpGroupRequest", &_PREHASH_LiveHelpGroupRequest},
    {"LoadURL", &_PREHASH_LoadURL},
    {"LocalID", &_PREHASH_LocalID},
    {"Location", &_PREHASH_Location},
    {"LocationBlock", &_PREHASH_LocationBlock},
    {"LocationID", &_PREHASH_LocationID},
    {"LocationLookAt", &_PREHASH_LocationLookAt},
    {"LocationPos", &_PREHASH_LocationPos},
    {"LocationX", &_PREHASH_LocationX},
    {"LocationY", &_PREHASH_LocationY},
    {"LocationZ", &_PREHASH_LocationZ},
    {"LocomotionState", &_PREHASH_LocomotionState},
    {"LogDwellTime", &_PREHASH_LogDwellTime},
    {"LogFailedMoneyTransaction", &_PREHASH_LogFailedMoneyTransaction},
    {"LogoutReply", &_PREHASH_LogoutReply},
    {"LogoutRequest", &_PREHASH_LogoutRequest},
    {"LogParcelChanges", &_PREHASH_LogParcelChanges},
    {"LogTextMessage", &_PREHASH_LogTextMessage},
    {"LookAt", &_PREHASH_LookAt},
    {"LureID", &_PREHASH_LureID},
    {"LureType", &_PREHASH_LureType},
    {"Mag", &_PREHASH_Mag},
    {"MailFilter", &_PREHASH_MailFilter},
    {"Majority", &_PREHASH_Majority},
    {"MapBlockReply", &_PREHASH_MapBlockReply},
    {"MapBlockRequest", &_PREHASH_MapBlockRequest},
    {"MapData", &_PREHASH_MapData},
    {"MapImage", &_PREHASH_MapImage},
    {"MapImageID", &_PREHASH_MapImageID},
    {"MapItemReply", &_PREHASH_MapItemReply},
    {"MapItemRequest", &_PREHASH_MapItemRequest},
    {"MapLayerReply", &_PREHASH_MapLayerReply},
    {"MapLayerRequest", &_PREHASH_MapLayerRequest},
    {"MapNameRequest", &_PREHASH_MapNameRequest},
    {"Mask", &_PREHASH_Mask},
    {"MasterID", &_PREHASH_MasterID},
    {"MasterParcelData", &_PREHASH_MasterParcelData},
    {"Material", &_PREHASH_Material},
    {"MaturePublish", &_PREHASH_MaturePublish},
    {"MaxAgents", &_PREHASH_MaxAgents},
    {"MaxPrims", &_PREHASH_MaxPrims},
    {"MaxX", &_PREHASH_MaxX},
    {"MaxY", &_PREHASH_MaxY},
    {"MeanCollision", &_PREHASH_MeanCollision},
    {"MeanCollisionAlert", &_PREHASH_MeanCollisionAlert},
    {"MediaAutoScale", &_PREHASH_MediaAutoScale},
    {"MediaID", &_PREHASH_MediaID},
    {"MediaURL", &_PREHASH_MediaURL},
    {"MemberCount", &_PREHASH_MemberCount},
    {"MemberData", &_PREHASH_MemberData},
    {"MemberID", &_PREHASH_MemberID},
    {"Members", &_PREHASH_Members},
    {"MembershipFee", &_PREHASH_MembershipFee},
    {"MemberTitle", &_PREHASH_MemberTitle},
    {"MergeParcel", &_PREHASH_MergeParcel},
    {"Message", &_PREHASH_Message},
    {"MessageBlock", &_PREHASH_MessageBlock},
    {"MetersTraveled", &_PREHASH_MetersTraveled},
    {"Method", &_PREHASH_Method},
    {"MethodData", &_PREHASH_MethodData},
    {"MinX", &_PREHASH_MinX},
    {"MinY", &_PREHASH_MinY},
    {"MiscStats", &_PREHASH_MiscStats},
    {"Modal", &_PREHASH_Modal},
    {"ModifyBlock", &_PREHASH_ModifyBlock},
    {"ModifyLand", &_PREHASH_ModifyLand},
    {"Money", &_PREHASH_Money},
    {"MoneyBalance", &_PREHASH_MoneyBalance},
    {"MoneyBalanceReply", &_PREHASH_MoneyBalanceReply},
    {"MoneyBalanceRequest", &_PREHASH_MoneyBalanceRequest},
    {"MoneyData", &_PREHASH_MoneyData},
    {"MoneyTransferBackend", &_PREHASH_MoneyTransferBackend},
    {"MoneyTransferRequest", &_PREHASH_MoneyTransferRequest},
    {"More", &_PREHASH_More},
    {"MoveInventoryFolder", &_PREHASH_MoveInventoryFolder},
    {"MoveInventoryItem", &_PREHASH_MoveInventoryItem},
    {"MoveTaskInventory", &_PREHASH_MoveTaskInventory},
    {"Msg", &_PREHASH_Msg},
    {"MultipleObjectUpdate", &_PREHASH_MultipleObjectUpdate},
    {"MusicURL", &_PREHASH_MusicURL},
    {"MuteCRC", &_PREHASH_MuteCRC},
    {"MuteData", &_PREHASH_MuteData},
    {"MuteFlags", &_PREHASH_MuteFlags},
    {"MuteID", &_PREHASH_MuteID},
    {"MuteListRequest", &_PREHASH_MuteListRequest},
    {"MuteListUpdate", &_PREHASH_MuteListUpdate},
    {"MuteName", &_PREHASH_MuteName},
    {"MuteType", &_PREHASH_MuteType},
    {"Name", &_PREHASH_Name},
    {"NameData", &_PREHASH_NameData},
    {"NameValue", &_PREHASH_NameValue},
    {"NameValueData", &_PREHASH_NameValueData},
    {"NameValuePair", &_PREHASH_NameValuePair},
    {"NearestLandingRegionReply", &_PREHASH_NearestLandingRegionReply},
    {"NearestLandingRegionRequest", &_PREHASH_NearestLandingRegionRequest},
    {"NearestLandingRegionUpdated", &_PREHASH_NearestLandingRegionUpdated},
    {"NeighborBlock", &_PREHASH_NeighborBlock},
    {"NeighborList", &_PREHASH_NeighborList},
    {"NetBlock", &_PREHASH_NetBlock},
    {"NetStats", &_PREHASH_NetStats},
    {"NetTest", &_PREHASH_NetTest},
    {"NewAssetID", &_PREHASH_NewAssetID},
    {"NewFolderID", &_PREHASH_NewFolderID},
    {"NewName", &_PREHASH_NewName},
    {"NextOwnerMask", &_PREHASH_NextOwnerMask},
    {"NonExemptMembers", &_PREHASH_NonExemptMembers},
    {"North", &_PREHASH_North},
    {"NotecardData", &_PREHASH_NotecardData},
    {"NotecardItemID", &_PREHASH_NotecardItemID},
    {"Notes", &_PREHASH_Notes},
    {"NoticeID", &_PREHASH_NoticeID},
    {"NumVotes", &_PREHASH_NumVotes},
    {"NVPair", &_PREHASH_NVPair},
    {"NVPairData", &_PREHASH_NVPairData},
    {"NVPairs", &_PREHASH_NVPairs},
    {"ObjectAdd", &_PREHASH_ObjectAdd},
    {"ObjectAnimation", &_PREHASH_ObjectAnimation},
    {"ObjectAttach", &_PREHASH_ObjectAttach},
    {"ObjectBonusFactor", &_PREHASH_ObjectBonusFactor},
    {"ObjectBuy", &_PREHASH_ObjectBuy},
    {"ObjectCapacity", &_PREHASH_ObjectCapacity},
    {"ObjectCategory", &_PREHASH_ObjectCategory},
    {"ObjectClickAction", &_PREHASH_ObjectClickAction},
    {"ObjectCount", &_PREHASH_ObjectCount},
    {"ObjectData", &_PREHASH_ObjectData},
    {"ObjectDeGrab", &_PREHASH_ObjectDeGrab},
    {"ObjectDelete", &_PREHASH_ObjectDelete},
    {"ObjectDelink", &_PREHASH_ObjectDelink},
    {"ObjectDescription", &_PREHASH_ObjectDescription},
    {"ObjectDeselect", &_PREHASH_ObjectDeselect},
    {"ObjectDetach", &_PREHASH_ObjectDetach},
    {"ObjectDrop", &_PREHASH_ObjectDrop},
    {"ObjectDuplicate", &_PREHASH_ObjectDuplicate},
    {"ObjectDuplicateOnRay", &_PREHASH_ObjectDuplicateOnRay},
    {"ObjectExportSelected", &_PREHASH_ObjectExportSelected},
    {"ObjectExtraParams", &_PREHASH_ObjectExtraParams},
    {"ObjectFlagUpdate", &_PREHASH_ObjectFlagUpdate},
    {"ObjectGrab", &_PREHASH_ObjectGrab},
    {"ObjectGrabUpdate", &_PREHASH_ObjectGrabUpdate},
    {"ObjectGroup", &_PREHASH_ObjectGroup},
    {"ObjectID", &_PREHASH_ObjectID},
    {"ObjectImage", &_PREHASH_ObjectImage},
    {"ObjectLink", &_PREHASH_ObjectLink},
    {"ObjectLocalID", &_PREHASH_ObjectLocalID},
    {"ObjectMaterial", &_PREHASH_ObjectMaterial},
    {"ObjectName", &_PREHASH_ObjectName},
    {"ObjectOwner", &_PREHASH_ObjectOwner},
    {"ObjectPermissions", &_PREHASH_ObjectPermissions},
    {"ObjectProperties", &_PREHASH_ObjectProperties},
    {"ObjectPropertiesFamily", &_PREHASH_ObjectPropertiesFamily},
    {"Objects", &_PREHASH_Objects},
    {"ObjectSaleInfo", &_PREHASH_ObjectSaleInfo},
    {"ObjectScale", &_PREHASH_ObjectScale},
    {"ObjectSelect", &_PREHASH_ObjectSelect},
    {"ObjectShape", &_PREHASH_ObjectShape},
    {"ObjectSpinStart", &_PREHASH_ObjectSpinStart},
    {"ObjectSpinStop", &_PREHASH_ObjectSpinStop},
    {"ObjectSpinUpdate", &_PREHASH_ObjectSpinUpdate},
    {"ObjectTaxCurrent", &_PREHASH_ObjectTaxCurrent},
    {"ObjectTaxEstimate", &_PREHASH_ObjectTaxEstimate},
    {"ObjectUpdate", &_PREHASH_ObjectUpdate},
    {"ObjectUpdateCached", &_PREHASH_ObjectUpdateCached},
    {"ObjectUpdateCompressed", &_PREHASH_ObjectUpdateCompressed},
    {"OffCircuit", &_PREHASH_OffCircuit},
    {"OfferCallingCard", &_PREHASH_OfferCallingCard},
    {"Offline", &_PREHASH_Offline},
    {"OfflineNotification", &_PREHASH_OfflineNotification},
    {"Offset", &_PREHASH_Offset},
    {"OldAgentID", &_PREHASH_OldAgentID},
    {"OldestUnacked", &_PREHASH_OldestUnacked},
    {"OldFolderID", &_PREHASH_OldFolderID},
    {"OldItemID", &_PREHASH_OldItemID},
    {"Online", &_PREHASH_Online},
    {"OnlineNotification", &_PREHASH_OnlineNotification},
    {"OnlineStatus", &_PREHASH_OnlineStatus},
    {"OpenCircuit", &_PREHASH_OpenCircuit},
    {"OpenEnrollment", &_PREHASH_OpenEnrollment},
    {"OperationData", &_PREHASH_OperationData},
    {"OriginalName", &_PREHASH_OriginalName},
    {"OtherCleanTime", &_PREHASH_OtherCleanTime},
    {"OtherCount", &_PREHASH_OtherCount},
    {"OtherID", &_PREHASH_OtherID},
    {"OtherPrims", &_PREHASH_OtherPrims},
    {"Override", &_PREHASH_Override},
    {"OwnerID", &_PREHASH_OwnerID},
    {"OwnerIDs", &_PREHASH_OwnerIDs},
    {"OwnerIsGroup", &_PREHASH_OwnerIsGroup},
    {"OwnerMask", &_PREHASH_OwnerMask},
    {"OwnerName", &_PREHASH_OwnerName},
    {"OwnerPrims", &_PREHASH_OwnerPrims},
    {"OwnerRole", &_PREHASH_OwnerRole},
    {"OwnershipCost", &_PREHASH_OwnershipCost},
    {"Packet", &_PREHASH_Packet},
    {"PacketAck", &_PREHASH_PacketAck},
    {"PacketCount", &_PREHASH_PacketCount},
    {"PacketNumber", &_PREHASH_PacketNumber},
    {"Packets", &_PREHASH_Packets},
    {"ParamData", &_PREHASH_ParamData},
    {"Parameter", &_PREHASH_Parameter},
    {"ParamInUse", &_PREHASH_ParamInUse},
    {"ParamList", &_PREHASH_ParamList},
    {"Params", &_PREHASH_Params},
    {"ParamSize", &_PREHASH_ParamSize},
    {"ParamType", &_PREHASH_ParamType},
    {"ParamValue", &_PREHASH_ParamValue},
    {"ParcelAccessListReply", &_PREHASH_ParcelAccessListReply},
    {"ParcelAccessListRequest", &_PREHASH_ParcelAccessListRequest},
    {"ParcelAccessListUpdate", &_PREHASH_ParcelAccessListUpdate},
    {"ParcelAuctions", &_PREHASH_ParcelAuctions},
    {"ParcelBuy", &_PREHASH_ParcelBuy},
    {"ParcelBuyPass", &_PREHASH_ParcelBuyPass},
    {"ParcelClaim", &_PREHASH_ParcelClaim},
    {"ParcelData", &_PREHASH_ParcelData},
    {"ParcelDeedToGroup", &_PREHASH_ParcelDeedToGroup},
    {"ParcelDirFeeCurrent", &_PREHASH_ParcelDirFeeCurrent},
    {"ParcelDirFeeEstimate", &_PREHASH_ParcelDirFeeEstimate},
    {"ParcelDisableObjects", &_PREHASH_ParcelDisableObjects},
    {"ParcelDivide", &_PREHASH_ParcelDivide},
    {"ParcelDwellReply", &_PREHASH_ParcelDwellReply},
    {"ParcelDwellRequest", &_PREHASH_ParcelDwellRequest},
    {"ParcelEnvironmentBlock", &_PREHASH_ParcelEnvironmentBlock},
    {"ParcelEnvironmentVersion", &_PREHASH_ParcelEnvironmentVersion},
    {"ParcelExtendedFlags", &_PREHASH_ParcelExtendedFlags},
    {"ParcelFlags", &_PREHASH_ParcelFlags},
    {"ParcelGodForceOwner", &_PREHASH_ParcelGodForceOwner},
    {"ParcelGodMarkAsContent", &_PREHASH_ParcelGodMarkAsContent},
    {"ParcelID", &_PREHASH_ParcelID},
    {"ParcelInfoReply", &_PREHASH_ParcelInfoReply},
    {"ParcelInfoRequest", &_PREHASH_ParcelInfoRequest},
    {"ParcelJoin", &_PREHASH_ParcelJoin},
    {"ParcelLocalID", &_PREHASH_ParcelLocalID},
    {"ParcelMediaCommandMessage", &_PREHASH_ParcelMediaCommandMessage},
    {"ParcelMediaUpdate", &_PREHASH_ParcelMediaUpdate},
    {"ParcelName", &_PREHASH_ParcelName},
    {"ParcelObjectOwnersReply", &_PREHASH_ParcelObjectOwnersReply},
    {"ParcelObjectOwnersRequest", &_PREHASH_ParcelObjectOwnersRequest},
    {"ParcelOverlay", &_PREHASH_ParcelOverlay},
    {"ParcelPrimBonus", &_PREHASH_ParcelPrimBonus},
    {"ParcelProperties", &_PREHASH_ParcelProperties},
    {"ParcelPropertiesRequest", &_PREHASH_ParcelPropertiesRequest},
    {"ParcelPropertiesRequestByID", &_PREHASH_ParcelPropertiesRequestByID},
    {"ParcelPropertiesUpdate", &_PREHASH_ParcelPropertiesUpdate},
    {"ParcelReclaim", &_PREHASH_ParcelReclaim},
    {"ParcelRelease", &_PREHASH_ParcelRelease},
    {"ParcelRename", &_PREHASH_ParcelRename},
    {"ParcelReturnObjects", &_PREHASH_ParcelReturnObjects},
    {"ParcelSales", &_PREHASH_ParcelSales},
    {"ParcelSelectObjects", &_PREHASH_ParcelSelectObjects},
    {"ParcelSetOtherCleanTime", &_PREHASH_ParcelSetOtherCleanTime},
    {"ParentEstate", &_PREHASH_ParentEstate},
    {"ParentEstateID", &_PREHASH_ParentEstateID},
    {"ParentID", &_PREHASH_ParentID},
    {"PartnerID", &_PREHASH_PartnerID},
    {"PassHours", &_PREHASH_PassHours},
    {"PassPrice", &_PREHASH_PassPrice},
    {"PassToAgent", &_PREHASH_PassToAgent},
    {"PathBegin", &_PREHASH_PathBegin},
    {"PathCurve", &_PREHASH_PathCurve},
    {"PathEnd", &_PREHASH_PathEnd},
    {"PathRadiusOffset", &_PREHASH_PathRadiusOffset},
    {"PathRevolutions", &_PREHASH_PathRevolutions},
    {"PathScaleX", &_PREHASH_PathScaleX},
    {"PathScaleY", &_PREHASH_PathScaleY},
    {"PathShearX", &_PREHASH_PathShearX},
    {"PathShearY", &_PREHASH_PathShearY},
    {"PathSkew", &_PREHASH_PathSkew},
    {"PathTaperX", &_PREHASH_PathTaperX},
    {"PathTaperY", &_PREHASH_PathTaperY},
    {"PathTwist", &_PREHASH_PathTwist},
    {"PathTwistBegin", &_PREHASH_PathTwistBegin},
    {"PayButton", &_PREHASH_PayButton},
    {"PayPriceReply", &_PREHASH_PayPriceReply},
    {"PCode", &_PREHASH_PCode},
    {"Perp", &_PREHASH_Perp},
    {"PhysicalAvatarEventList", &_PREHASH_PhysicalAvatarEventList},
    {"PickDelete", &_PREHASH_PickDelete},
    {"PickGodDelete", &_PREHASH_PickGodDelete},
    {"PickID", &_PREHASH_PickID},
    {"PickInfoReply", &_PREHASH_PickInfoReply},
    {"PickInfoUpdate", &_PREHASH_PickInfoUpdate},
    {"PickName", &_PREHASH_PickName},
    {"PID", &_PREHASH_PID},
    {"Ping", &_PREHASH_Ping},
    {"PingID", &_PREHASH_PingID},
    {"PlacesQuery", &_PREHASH_PlacesQuery},
    {"PlacesReply", &_PREHASH_PlacesReply},
    {"Plane", &_PREHASH_Plane},
    {"Port", &_PREHASH_Port},
    {"PosGlobal", &_PREHASH_PosGlobal},
    {"Position", &_PREHASH_Position},
    {"PositionData", &_PREHASH_PositionData},
    {"Powers", &_PREHASH_Powers},
    {"PowersMask", &_PREHASH_PowersMask},
    {"PreloadSound", &_PREHASH_PreloadSound},
    {"Prey", &_PREHASH_Prey},
    {"PreyAgent", &_PREHASH_PreyAgent},
    {"PreyID", &_PREHASH_PreyID},
    {"Price", &_PREHASH_Price},
    {"PriceEnergyUnit", &_PREHASH_PriceEnergyUnit},
    {"PriceForListing", &_PREHASH_PriceForListing},
    {"PriceGroupCreate", &_PREHASH_PriceGroupCreate},
    {"PriceObjectClaim", &_PREHASH_PriceObjectClaim},
    {"PriceObjectRent", &_PREHASH_PriceObjectRent},
    {"PriceObjectScaleFactor", &_PREHASH_PriceObjectScaleFactor},
    {"PriceParcelClaim", &_PREHASH_PriceParcelClaim},
    {"PriceParcelClaimFactor", &_PREHASH_PriceParcelClaimFactor},
    {"PriceParcelRent", &_PREHASH_PriceParcelRent},
    {"PricePerMeter", &_PREHASH_PricePerMeter},
    {"PricePublicObjectDecay", &_PREHASH_PricePublicObjectDecay},
    {"PricePublicObjectDelete", &_PREHASH_PricePublicObjectDelete},
    {"PriceRentLight", &_PREHASH_PriceRentLight},
    {"PriceUpload", &_PREHASH_PriceUpload},
    {"Priority", &_PREHASH_Priority},
    {"ProductSKU", &_PREHASH_ProductSKU},
    {"ProfileBegin", &_PREHASH_ProfileBegin},
    {"ProfileCurve", &_PREHASH_ProfileCurve},
    {"ProfileEnd", &_PREHASH_ProfileEnd},
    {"ProfileHollow", &_PREHASH_ProfileHollow},
    {"ProfileURL", &_PREHASH_ProfileURL},
    {"PropertiesData", &_PREHASH_PropertiesData},
    {"ProposalData", &_PREHASH_ProposalData},
    {"ProposalID", &_PREHASH_ProposalID},
    {"ProposalText", &_PREHASH_ProposalText},
    {"PSBlock", &_PREHASH_PSBlock},
    {"PublicCount", &_PREHASH_PublicCount},
    {"PublicIP", &_PREHASH_PublicIP},
    {"PublicPort", &_PREHASH_PublicPort},
    {"PurgeInventoryDescendents", &_PREHASH_PurgeInventoryDescendents},
    {"QueryData", &_PREHASH_QueryData},
    {"QueryFlags", &_PREHASH_QueryFlags},
    {"QueryID", &_PREHASH_QueryID},
    {"QueryReplies", &_PREHASH_QueryReplies},
    {"QueryStart", &_PREHASH_QueryStart},
    {"QueryText", &_PREHASH_QueryText},
    {"Questions", &_PREHASH_Questions},
    {"Quorum", &_PREHASH_Quorum},
    {"Radius", &_PREHASH_Radius},
    {"Range", &_PREHASH_Range},
    {"Ratio", &_PREHASH_Ratio},
    {"RayEnd", &_PREHASH_RayEnd},
    {"RayEndIsIntersection", &_PREHASH_RayEndIsIntersection},
    {"RayStart", &_PREHASH_RayStart},
    {"RayTargetID", &_PREHASH_RayTargetID},
    {"Reason", &_PREHASH_Reason},
    {"RebakeAvatarTextures", &_PREHASH_RebakeAvatarTextures},
    {"RedirectGridX", &_PREHASH_RedirectGridX},
    {"RedirectGridY", &_PREHASH_RedirectGridY},
    {"Redo", &_PREHASH_Redo},
    {"Region", &_PREHASH_Region},
    {"RegionAllowAccessBlock", &_PREHASH_RegionAllowAccessBlock},
    {"RegionAllowAccessOverride", &_PREHASH_RegionAllowAccessOverride},
    {"RegionAllowEnvironmentOverride", &_PREHASH_RegionAllowEnvironmentOverride},
    {"RegionData", &_PREHASH_RegionData},
    {"RegionDenyAgeUnverified", &_PREHASH_RegionDenyAgeUnverified},
    {"RegionDenyAnonymous", &_PREHASH_RegionDenyAnonymous},
    {"RegionDenyIdentified", &_PREHASH_RegionDenyIdentified},
    {"RegionDenyTransacted", &_PREHASH_RegionDenyTransacted},
    {"RegionFlags", &_PREHASH_RegionFlags},
    {"RegionFlagsExtended", &_PREHASH_RegionFlagsExtended},
    {"RegionHandle", &_PREHASH_RegionHandle},
    {"RegionHandleRequest", &_PREHASH_RegionHandleRequest},
    {"RegionHandshake", &_PREHASH_RegionHandshake},
    {"RegionHandshakeReply", &_PREHASH_RegionHandshakeReply},
    {"RegionID", &_PREHASH_RegionID},
    {"RegionIDAndHandleReply", &_PREHASH_RegionIDAndHandleReply},
    {"RegionInfo", &_PREHASH_RegionInfo},
    {"RegionInfo2", &_PREHASH_RegionInfo2},
    {"RegionInfo3", &_PREHASH_RegionInfo3},
    {"RegionInfo4", &_PREHASH_RegionInfo4},
    {"RegionInfo5", &_PREHASH_RegionInfo5},
    {"RegionPort", &_PREHASH_RegionPort},
    {"RegionPos", &_PREHASH_RegionPos},
    {"RegionPresenceRequestByHandle", &_PREHASH_RegionPresenceRequestByHandle},
    {"RegionPresenceRequestByRegionID", &_PREHASH_RegionPresenceRequestByRegionID},
    {"RegionPresenceResponse", &_PREHASH_RegionPresenceResponse},
    {"RegionProtocols", &_PREHASH_RegionProtocols},
    {"RegionPushOverride", &_PREHASH_RegionPushOverride},
    {"RegionsVisited", &_PREHASH_RegionsVisited},
    {"RegionX", &_PREHASH_RegionX},
    {"RegionY", &_PREHASH_RegionY},
    {"RelatedRights", &_PREHASH_RelatedRights},
    {"RemoveAttachment", &_PREHASH_RemoveAttachment},
    {"RemoveContribution", &_PREHASH_RemoveContribution},
    {"RemoveInventoryFolder", &_PREHASH_RemoveInventoryFolder},
    {"RemoveInventoryItem", &_PREHASH_RemoveInventoryItem},
    {"RemoveInventoryObjects", &_PREHASH_RemoveInventoryObjects},
    {"RemoveItem", &_PREHASH_RemoveItem},
    {"RemoveMuteListEntry", &_PREHASH_RemoveMuteListEntry},
    {"RemoveNameValuePair", &_PREHASH_RemoveNameValuePair},
    {"RemoveParcel", &_PREHASH_RemoveParcel},
    {"RemoveTaskInventory", &_PREHASH_RemoveTaskInventory},
    {"RentPrice", &_PREHASH_RentPrice},
    {"Reply", &_PREHASH_Reply},
    {"ReplyBlock", &_PREHASH_ReplyBlock},
    {"ReplyData", &_PREHASH_ReplyData},
    {"ReplyTaskInventory", &_PREHASH_ReplyTaskInventory},
    {"ReportAutosaveCrash", &_PREHASH_ReportAutosaveCrash},
    {"ReportData", &_PREHASH_ReportData},
    {"ReporterID", &_PREHASH_ReporterID},
    {"ReportType", &_PREHASH_ReportType},
    {"Reputation", &_PREHASH_Reputation},
    {"Request", &_PREHASH_Request},
    {"RequestBlock", &_PREHASH_RequestBlock},
    {"RequestData", &_PREHASH_RequestData},
    {"Requester", &_PREHASH_Requester},
    {"RequestFlags", &_PREHASH_RequestFlags},
    {"RequestGodlikePowers", &_PREHASH_RequestGodlikePowers},
    {"RequestID", &_PREHASH_RequestID},
    {"RequestingRegionData", &_PREHASH_RequestingRegionData},
    {"RequestInventoryAsset", &_PREHASH_RequestInventoryAsset},
    {"RequestMultipleObjects", &_PREHASH_RequestMultipleObjects},
    {"RequestObjectPropertiesFamily", &_PREHASH_RequestObjectPropertiesFamily},
    {"RequestParcelTransfer", &_PREHASH_RequestParcelTransfer},
    {"RequestPayPrice", &_PREHASH_RequestPayPrice},
    {"RequestRegionInfo", &_PREHASH_RequestRegionInfo},
    {"RequestResult", &_PREHASH_RequestResult},
    {"RequestTaskInventory", &_PREHASH_RequestTaskInventory},
    {"RequestTrustedCircuit", &_PREHASH_RequestTrustedCircuit},
    {"RequestType", &_PREHASH_RequestType},
    {"RequestXfer", &_PREHASH_RequestXfer},
    {"Resent", &_PREHASH_Resent},
    {"ResetList", &_PREHASH_ResetList},
    {"Result", &_PREHASH_Result},
    {"RetrieveInstantMessages", &_PREHASH_RetrieveInstantMessages},
    {"ReturnID", &_PREHASH_ReturnID},
    {"ReturnIDs", &_PREHASH_ReturnIDs},
    {"ReturnType", &_PREHASH_ReturnType},
    {"RevokePermissions", &_PREHASH_RevokePermissions},
    {"RezData", &_PREHASH_RezData},
    {"RezMultipleAttachmentsFromInv", &_PREHASH_RezMultipleAttachmentsFromInv},
    {"RezObject", &_PREHASH_RezObject},
    {"RezObjectFromNotecard", &_PREHASH_RezObjectFromNotecard},
    {"RezScript", &_PREHASH_RezScript},
    {"RezSelected", &_PREHASH_RezSelected},
    {"RezSingleAttachmentFromInv", &_PREHASH_RezSingleAttachmentFromInv},
    {"Right", &_PREHASH_Right},
    {"Rights", &_PREHASH_Rights},
    {"RoleChange", &_PREHASH_RoleChange},
    {"RoleCount", &_PREHASH_RoleCount},
    {"RoleData", &_PREHASH_RoleData},
    {"RoleID", &_PREHASH_RoleID},
    {"Rotation", &_PREHASH_Rotation},
    {"RoutedMoneyBalanceReply", &_PREHASH_RoutedMoneyBalanceReply},
    {"RpcChannelReply", &_PREHASH_RpcChannelReply},
    {"RpcChannelRequest", &_PREHASH_RpcChannelRequest},
    {"RpcScriptReplyInbound", &_PREHASH_RpcScriptReplyInbound},
    {"RpcScriptRequestInbound", &_PREHASH_RpcScriptRequestInbound},
    {"RpcScriptRequestInboundForward", &_PREHASH_RpcScriptRequestInboundForward},
    {"RPCServerIP", &_PREHASH_RPCServerIP},
    {"RPCServerPort", &_PREHASH_RPCServerPort},
    {"Running", &_PREHASH_Running},
    {"RunTime", &_PREHASH_RunTime},
    {"SalePrice", &_PREHASH_SalePrice},
    {"SaleType", &_PREHASH_SaleType},
    {"SaveAssetIntoInventory", &_PREHASH_SaveAssetIntoInventory},
    {"Savings", &_PREHASH_Savings},
    {"Scale", &_PREHASH_Scale},
    {"Score", &_PREHASH_Score},
    {"ScreenshotID", &_PREHASH_ScreenshotID},
    {"Script", &_PREHASH_Script},
    {"ScriptAnswerYes", &_PREHASH_ScriptAnswerYes},
    {"ScriptControlChange", &_PREHASH_ScriptControlChange},
    {"ScriptDataReply", &_PREHASH_ScriptDataReply},
    {"ScriptDataRequest", &_PREHASH_ScriptDataRequest},
    {"ScriptDialog", &_PREHASH_ScriptDialog},
    {"ScriptDialogReply", &_PREHASH_ScriptDialogReply},
    {"ScriptMailRegistration", &_PREHASH_ScriptMailRegistration},
    {"ScriptQuestion", &_PREHASH_ScriptQuestion},
    {"ScriptReset", &_PREHASH_ScriptReset},
    {"ScriptRunningReply", &_PREHASH_ScriptRunningReply},
    {"ScriptSensorReply", &_PREHASH_ScriptSensorReply},
    {"ScriptSensorRequest", &_PREHASH_ScriptSensorRequest},
    {"ScriptTeleportRequest", &_PREHASH_ScriptTeleportRequest},
    {"SearchDir", &_PREHASH_SearchDir},
    {"SearchID", &_PREHASH_SearchID},
    {"SearchName", &_PREHASH_SearchName},
    {"SearchOrder", &_PREHASH_SearchOrder},
    {"SearchPos", &_PREHASH_SearchPos},
    {"SearchRegions", &_PREHASH_SearchRegions},
    {"SearchType", &_PREHASH_SearchType},
    {"Seconds", &_PREHASH_Seconds},
    {"SecPerDay", &_PREHASH_SecPerDay},
    {"SecPerYear", &_PREHASH_SecPerYear},
    {"Sections", &_PREHASH_Sections},
    {"SeeAVs", &_PREHASH_SeeAVs},
    {"SeedCapability", &_PREHASH_SeedCapability},
    {"Selected", &_PREHASH_Selected},
    {"SelectedPrims", &_PREHASH_SelectedPrims},
    {"Selection", &_PREHASH_Selection},
    {"SelfCount", &_PREHASH_SelfCount},
    {"Sender", &_PREHASH_Sender},
    {"SendPacket", &_PREHASH_SendPacket},
    {"SendPostcard", &_PREHASH_SendPostcard},
    {"SendXferPacket", &_PREHASH_SendXferPacket},
    {"SensedData", &_PREHASH_SensedData},
    {"SequenceID", &_PREHASH_SequenceID},
    {"Serial", &_PREHASH_Serial},
    {"SerialNum", &_PREHASH_SerialNum},
    {"SessionID", &_PREHASH_SessionID},
    {"Set", &_PREHASH_Set},
    {"SetAlwaysRun", &_PREHASH_SetAlwaysRun},
    {"SetCPURatio", &_PREHASH_SetCPURatio},
    {"SetFollowCamProperties", &_PREHASH_SetFollowCamProperties},
    {"SetGroupAcceptNotices", &_PREHASH_SetGroupAcceptNotices},
    {"SetGroupContribution", &_PREHASH_SetGroupContribution},
    {"SetScriptRunning", &_PREHASH_SetScriptRunning},
    {"SetSimPresenceInDatabase", &_PREHASH_SetSimPresenceInDatabase},
    {"SetSimStatusInDatabase", &_PREHASH_SetSimStatusInDatabase},
    {"SetStartLocation", &_PREHASH_SetStartLocation},
    {"SetStartLocationRequest", &_PREHASH_SetStartLocationRequest},
    {"SharedData", &_PREHASH_SharedData},
    {"ShowDir", &_PREHASH_ShowDir},
    {"ShowInList", &_PREHASH_ShowInList},
    {"SimAccess", &_PREHASH_SimAccess},
    {"SimApproved", &_PREHASH_SimApproved},
    {"SimCrashed", &_PREHASH_SimCrashed},
    {"SimData", &_PREHASH_SimData},
    {"SimFilename", &_PREHASH_SimFilename},
    {"SimFPS", &_PREHASH_SimFPS},
    {"SimIP", &_PREHASH_SimIP},
    {"SimName", &_PREHASH_SimName},
    {"SimOwner", &_PREHASH_SimOwner},
    {"SimPort", &_PREHASH_SimPort},
    {"SimPosition", &_PREHASH_SimPosition},
    {"SimStats", &_PREHASH_SimStats},
    {"SimStatus", &_PREHASH_SimStatus},
    {"SimulatorBlock", &_PREHASH_SimulatorBlock},
    {"SimulatorFeatures", &_PREHASH_SimulatorFeatures},
    {"SimulatorInfo", &_PREHASH_SimulatorInfo},
    {"SimulatorIP", &_PREHASH_SimulatorIP},
    {"SimulatorLoad", &_PREHASH_SimulatorLoad},
    {"SimulatorMapUpdate", &_PREHASH_SimulatorMapUpdate},
    {"SimulatorPresentAtLocation", &_PREHASH_SimulatorPresentAtLocation},
    {"SimulatorPublicHostBlock", &_PREHASH_SimulatorPublicHostBlock},
    {"SimulatorReady", &_PREHASH_SimulatorReady},
    {"SimulatorSetMap", &_PREHASH_SimulatorSetMap},
    {"SimulatorShutdownRequest", &_PREHASH_SimulatorShutdownRequest},
    {"SimulatorViewerTimeMessage", &_PREHASH_SimulatorViewerTimeMessage},
    {"SimWideDeletes", &_PREHASH_SimWideDeletes},
    {"SimWideMaxPrims", &_PREHASH_SimWideMaxPrims},
    {"SimWideTotalPrims", &_PREHASH_SimWideTotalPrims},
    {"SitName", &_PREHASH_SitName},
    {"SitObject", &_PREHASH_SitObject},
    {"SitPosition", &_PREHASH_SitPosition},
    {"SitRotation", &_PREHASH_SitRotation},
    {"SitTransform", &_PREHASH_SitTransform},
    {"Size", &_PREHASH_Size},
    {"SkillsMask", &_PREHASH_SkillsMask},
    {"SkillsText", &_PREHASH_SkillsText},
    {"SlaveID", &_PREHASH_SlaveID},
    {"SlaveParcelData", &_PREHASH_SlaveParcelData},
    {"SnapSelection", &_PREHASH_SnapSelection},
    {"SnapshotID", &_PREHASH_SnapshotID},
    {"SortOrder", &_PREHASH_SortOrder},
    {"Sound", &_PREHASH_Sound},
    {"SoundData", &_PREHASH_SoundData},
    {"SoundID", &_PREHASH_SoundID},
    {"SoundTrigger", &_PREHASH_SoundTrigger},
    {"SourceID", &_PREHASH_SourceID},
    {"SourceType", &_PREHASH_SourceType},
    {"South", &_PREHASH_South},
    {"SpaceIP", &_PREHASH_SpaceIP},
    {"SpawnPointBlock", &_PREHASH_SpawnPointBlock},
    {"SpawnPointPos", &_PREHASH_SpawnPointPos},
    {"SquareMetersCommitted", &_PREHASH_SquareMetersCommitted},
    {"SquareMetersCredit", &_PREHASH_SquareMetersCredit},
    {"Stamp", &_PREHASH_Stamp},
    {"StartAnim", &_PREHASH_StartAnim},
    {"StartAuction", &_PREHASH_StartAuction},
    {"StartDate", &_PREHASH_StartDate},
    {"StartDateTime", &_PREHASH_StartDateTime},
    {"StartGroupProposal", &_PREHASH_StartGroupProposal},
    {"StartLocationData", &_PREHASH_StartLocationData},
    {"StartLure", &_PREHASH_StartLure},
    {"StartPingCheck", &_PREHASH_StartPingCheck},
    {"StartTime", &_PREHASH_StartTime},
    {"Stat", &_PREHASH_Stat},
    {"State", &_PREHASH_State},
    {"StateSave", &_PREHASH_StateSave},
    {"StatID", &_PREHASH_StatID},
    {"Status", &_PREHASH_Status},
    {"StatusData", &_PREHASH_StatusData},
    {"StatValue", &_PREHASH_StatValue},
    {"StoreLocal", &_PREHASH_StoreLocal},
    {"StringValue", &_PREHASH_StringValue},
    {"Subject", &_PREHASH_Subject},
    {"SubscribeLoad", &_PREHASH_SubscribeLoad},
    {"Success", &_PREHASH_Success},
    {"Summary", &_PREHASH_Summary},
    {"SunAngVelocity", &_PREHASH_SunAngVelocity},
    {"SunDirection", &_PREHASH_SunDirection},
    {"SunHour", &_PREHASH_SunHour},
    {"SunPhase", &_PREHASH_SunPhase},
    {"SysCPU", &_PREHASH_SysCPU},
    {"SysGPU", &_PREHASH_SysGPU},
    {"SysOS", &_PREHASH_SysOS},
    {"SysRAM", &_PREHASH_SysRAM},
    {"System", &_PREHASH_System},
    {"SystemKickUser", &_PREHASH_SystemKickUser},
    {"SystemMessage", &_PREHASH_SystemMessage},
    {"TakeControls", &_PREHASH_TakeControls},
    {"TallyVotes", &_PREHASH_TallyVotes},
    {"TargetBlock", &_PREHASH_TargetBlock},
    {"TargetData", &_PREHASH_TargetData},
    {"TargetID", &_PREHASH_TargetID},
    {"TargetIP", &_PREHASH_TargetIP},
    {"TargetObject", &_PREHASH_TargetObject},
    {"TargetPort", &_PREHASH_TargetPort},
    {"TargetType", &_PREHASH_TargetType},
    {"TaskData", &_PREHASH_TaskData},
    {"TaskID", &_PREHASH_TaskID},
    {"TaskIDs", &_PREHASH_TaskIDs},
    {"TaskLocalID", &_PREHASH_TaskLocalID},
    {"TaskName", &_PREHASH_TaskName},
    {"TaxDate", &_PREHASH_TaxDate},
    {"TelehubBlock", &_PREHASH_TelehubBlock},
    {"TelehubInfo", &_PREHASH_TelehubInfo},
    {"TelehubPos", &_PREHASH_TelehubPos},
    {"TelehubRot", &_PREHASH_TelehubRot},
    {"TeleportCancel", &_PREHASH_TeleportCancel},
    {"TeleportFailed", &_PREHASH_TeleportFailed},
    {"TeleportFinish", &_PREHASH_TeleportFinish},
    {"TeleportFlags", &_PREHASH_TeleportFlags},
    {"TeleportLandingStatusChanged", &_PREHASH_TeleportLandingStatusChanged},
    {"TeleportLandmarkRequest", &_PREHASH_TeleportLandmarkRequest},
    {"TeleportLocal", &_PREHASH_TeleportLocal},
    {"TeleportLocationRequest", &_PREHASH_TeleportLocationRequest},
    {"TeleportLureRequest", &_PREHASH_TeleportLureRequest},
    {"TeleportMinPrice", &_PREHASH_TeleportMinPrice},
    {"TeleportPriceExponent", &_PREHASH_TeleportPriceExponent},
    {"TeleportProgress", &_PREHASH_TeleportProgress},
    {"TeleportRequest", &_PREHASH_TeleportRequest},
    {"TeleportStart", &_PREHASH_TeleportStart},
    {"Tempfile", &_PREHASH_Tempfile},
    {"TerminateFriendship", &_PREHASH_TerminateFriendship},
    {"TerrainBase0", &_PREHASH_TerrainBase0},
    {"TerrainBase1", &_PREHASH_TerrainBase1},
    {"TerrainBase2", &_PREHASH_TerrainBase2},
    {"TerrainBase3", &_PREHASH_TerrainBase3},
    {"TerrainDetail0", &_PREHASH_TerrainDetail0},
    {"TerrainDetail1", &_PREHASH_TerrainDetail1},
    {"TerrainDetail2", &_PREHASH_TerrainDetail2},
    {"TerrainDetail3", &_PREHASH_TerrainDetail3},
    {"TerrainHeightRange00", &_PREHASH_TerrainHeightRange00},
    {"TerrainHeightRange01", &_PREHASH_TerrainHeightRange01},
    {"TerrainHeightRange10", &_PREHASH_TerrainHeightRange10},
    {"TerrainHeightRange11", &_PREHASH_TerrainHeightRange11},
    {"TerrainLowerLimit", &_PREHASH_TerrainLowerLimit},
    {"TerrainRaiseLimit", &_PREHASH_TerrainRaiseLimit},
    {"TerrainStartHeight00", &_PREHASH_TerrainStartHeight00},
    {"TerrainStartHeight01", &_PREHASH_TerrainStartHeight01},
    {"TerrainStartHeight10", &_PREHASH_TerrainStartHeight10},
    {"TerrainStartHeight11", &_PREHASH_TerrainStartHeight11},
    {"TerseDateID", &_PREHASH_TerseDateID},
    {"Test0", &_PREHASH_Test0},
    {"Test1", &_PREHASH_Test1},
    {"Test2", &_PREHASH_Test2},
    {"TestBlock1", &_PREHASH_TestBlock1},
    {"TestMessage", &_PREHASH_TestMessage},
    {"Text", &_PREHASH_Text},
    {"TextColor", &_PREHASH_TextColor},
    {"TextureAnim", &_PREHASH_TextureAnim},
    {"TextureData", &_PREHASH_TextureData},
    {"TextureEntry", &_PREHASH_TextureEntry},
    {"TextureID", &_PREHASH_TextureID},
    {"TextureIndex", &_PREHASH_TextureIndex},
    {"Textures", &_PREHASH_Textures},
    {"TexturesChanged", &_PREHASH_TexturesChanged},
    {"Throttle", &_PREHASH_Throttle},
    {"Throttles", &_PREHASH_Throttles},
    {"Time", &_PREHASH_Time},
    {"TimeDilation", &_PREHASH_TimeDilation},
    {"TimeInfo", &_PREHASH_TimeInfo},
    {"TimeSinceLast", &_PREHASH_TimeSinceLast},
    {"Timestamp", &_PREHASH_Timestamp},
    {"TimeToLive", &_PREHASH_TimeToLive},
    {"Title", &_PREHASH_Title},
    {"TitleRoleID", &_PREHASH_TitleRoleID},
    {"To", &_PREHASH_To},
    {"ToAgentID", &_PREHASH_ToAgentID},
    {"ToAgentId", &_PREHASH_ToAgentId},
    {"ToGroupID", &_PREHASH_ToGroupID},
    {"Token", &_PREHASH_Token},
    {"Top", &_PREHASH_Top},
    {"TopPick", &_PREHASH_TopPick},
    {"TotalCredits", &_PREHASH_TotalCredits},
    {"TotalDebits", &_PREHASH_TotalDebits},
    {"TotalNumItems", &_PREHASH_TotalNumItems},
    {"TotalObjectCount", &_PREHASH_TotalObjectCount},
    {"TotalObjects", &_PREHASH_TotalObjects},
    {"TotalPairs", &_PREHASH_TotalPairs},
    {"TotalPrims", &_PREHASH_TotalPrims},
    {"TouchName", &_PREHASH_TouchName},
    {"TrackAgent", &_PREHASH_TrackAgent},
    {"TransactionBlock", &_PREHASH_TransactionBlock},
    {"TransactionData", &_PREHASH_TransactionData},
    {"TransactionID", &_PREHASH_TransactionID},
    {"TransactionSuccess", &_PREHASH_TransactionSuccess},
    {"TransactionTime", &_PREHASH_TransactionTime},
    {"TransactionType", &_PREHASH_TransactionType},
    {"TransferAbort", &_PREHASH_TransferAbort},
    {"TransferData", &_PREHASH_TransferData},
    {"TransferID", &_PREHASH_TransferID},
    {"TransferInfo", &_PREHASH_TransferInfo},
    {"TransferInventory", &_PREHASH_TransferInventory},
    {"TransferInventoryAck", &_PREHASH_TransferInventoryAck},
    {"TransferPacket", &_PREHASH_TransferPacket},
    {"TransferRequest", &_PREHASH_TransferRequest},
    {"Type", &_PREHASH_Type},
    {"TypeData", &_PREHASH_TypeData},
    {"UCoord", &_PREHASH_UCoord},
    {"Undo", &_PREHASH_Undo},
    {"UndoLand", &_PREHASH_UndoLand},
    {"UnixTime", &_PREHASH_UnixTime},
    {"UnsubscribeLoad", &_PREHASH_UnsubscribeLoad},
    {"UpAxis", &_PREHASH_UpAxis},
    {"UpdateAttachment", &_PREHASH_UpdateAttachment},
    {"UpdateBlock", &_PREHASH_UpdateBlock},
    {"UpdateCreateInventoryItem", &_PREHASH_UpdateCreateInventoryItem},
    {"UpdateData", &_PREHASH_UpdateData},
    {"UpdateFlags", &_PREHASH_UpdateFlags},
    {"UpdateGroupInfo", &_PREHASH_UpdateGroupInfo},
    {"UpdateInventoryFolder", &_PREHASH_UpdateInventoryFolder},
    {"UpdateInventoryItem", &_PREHASH_UpdateInventoryItem},
    {"UpdateMuteListEntry", &_PREHASH_UpdateMuteListEntry},
    {"UpdateParcel", &_PREHASH_UpdateParcel},
    {"UpdateSimulator", &_PREHASH_UpdateSimulator},
    {"UpdateTaskInventory", &_PREHASH_UpdateTaskInventory},
    {"UpdateType", &_PREHASH_UpdateType},
    {"UpdateUserInfo", &_PREHASH_UpdateUserInfo},
    {"URL", &_PREHASH_URL},
    {"UseBigPackets", &_PREHASH_UseBigPackets},
    {"UseCachedMuteList", &_PREHASH_UseCachedMuteList},
    {"UseCircuitCode", &_PREHASH_UseCircuitCode},
    {"UsecSinceStart", &_PREHASH_UsecSinceStart},
    {"UseEstateSun", &_PREHASH_UseEstateSun},
    {"UseExistingAsset", &_PREHASH_UseExistingAsset},
    {"UsePhysics", &_PREHASH_UsePhysics},
    {"User", &_PREHASH_User},
    {"UserData", &_PREHASH_UserData},
    {"UserInfo", &_PREHASH_UserInfo},
    {"UserInfoReply", &_PREHASH_UserInfoReply},
    {"UserInfoRequest", &_PREHASH_UserInfoRequest},
    {"UserLocation", &_PREHASH_UserLocation},
    {"UserLookAt", &_PREHASH_UserLookAt},
    {"UserReport", &_PREHASH_UserReport},
    {"UserReportInternal", &_PREHASH_UserReportInternal},
    {"Users", &_PREHASH_Users},
    {"UUID", &_PREHASH_UUID},
    {"UUIDGroupNameReply", &_PREHASH_UUIDGroupNameReply},
    {"UUIDGroupNameRequest", &_PREHASH_UUIDGroupNameRequest},
    {"UUIDNameBlock", &_PREHASH_UUIDNameBlock},
    {"UUIDNameReply", &_PREHASH_UUIDNameReply},
    {"UUIDNameRequest", &_PREHASH_UUIDNameRequest},
    {"ValidUntil", &_PREHASH_ValidUntil},
    {"Value", &_PREHASH_Value},
    {"VCoord", &_PREHASH_VCoord},
    {"Velocity", &_PREHASH_Velocity},
    {"VelocityInterpolateOff", &_PREHASH_VelocityInterpolateOff},
    {"VelocityInterpolateOn", &_PREHASH_VelocityInterpolateOn},
    {"Version", &_PREHASH_Version},
    {"VersionString", &_PREHASH_VersionString},
    {"VerticalAngle", &_PREHASH_VerticalAngle},
    {"VFileID", &_PREHASH_VFileID},
    {"VFileType", &_PREHASH_VFileType},
    {"Victim", &_PREHASH_Victim},
    {"ViewerCircuitCode", &_PREHASH_ViewerCircuitCode},
    {"ViewerEffect", &_PREHASH_ViewerEffect},
    {"ViewerFilename", &_PREHASH_ViewerFilename},
    {"ViewerFrozenMessage", &_PREHASH_ViewerFrozenMessage},
    {"ViewerIP", &_PREHASH_ViewerIP},
    {"ViewerPosition", &_PREHASH_ViewerPosition},
    {"ViewerStartAuction", &_PREHASH_ViewerStartAuction},
    {"ViewerStats", &_PREHASH_ViewerStats},
    {"VisualParam", &_PREHASH_VisualParam},
    {"VolumeDetail", &_PREHASH_VolumeDetail},
    {"VoteCast", &_PREHASH_VoteCast},
    {"VoteID", &_PREHASH_VoteID},
    {"VoteInitiator", &_PREHASH_VoteInitiator},
    {"VoteItem", &_PREHASH_VoteItem},
    {"VoteResult", &_PREHASH_VoteResult},
    {"VoteType", &_PREHASH_VoteType},
    {"WantToMask", &_PREHASH_WantToMask},
    {"WantToText", &_PREHASH_WantToText},
    {"WaterHeight", &_PREHASH_WaterHeight},
    {"WearableData", &_PREHASH_WearableData},
    {"WearableType", &_PREHASH_WearableType},
    {"WebProfilesDisabled", &_PREHASH_WebProfilesDisabled},
    {"West", &_PREHASH_West},
    {"Width", &_PREHASH_Width},
    {"WinnerID", &_PREHASH_WinnerID},
    {"World", &_PREHASH_World},
    {"X", &_PREHASH_X},
    {"XferID", &_PREHASH_XferID},
    {"Y", &_PREHASH_Y},
    {"You", &_PREHASH_You},
    {"Z", &_PREHASH_Z},
};

// Divides the size of the whole array by that of one row, so the count follows the table by itself
// when a row is added; at present it is 1367, one row per constant above. With rows of 16 bytes,
// for example, that is 21872 / 16. The division has to stay in this file, where the array's full
// definition with its bound is visible.
const std::size_t gPrehashEntryCount = sizeof(gPrehashEntries) / sizeof(gPrehashEntries[0]);
