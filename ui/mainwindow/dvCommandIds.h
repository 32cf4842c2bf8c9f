#pragma once

// The command ids that the menus, the floating menu bar, the context menu and the shortcuts issue
// and the command handler answers, the codes that some of them take as parameter, and the display
// options of the current view (scene-graph data ids) that the display commands and the display
// panel flip. A command is named after the label the user sees; one that no menu offers is named
// after what it does, and "Reserved" marks the ids that are answered but run nothing.

// File, project and service commands.
inline constexpr int kCmdClearRecentList = 100000;
inline constexpr int kCmdCreateCapture = 100060;
inline constexpr int kCmdSave = 100061;
inline constexpr int kCmdSaveAs = 100062;
inline constexpr int kCmdSaveVersioned = 100065;
inline constexpr int kCmdOpenCapture = 100066;
inline constexpr int kCmdExportCaptureAs = 100067;
inline constexpr int kCmdExportSelection = 100068;
inline constexpr int kCmdGetSourcesImages = 100069;
inline constexpr int kCmdSynchronizeProject = 100070;
inline constexpr int kCmdSynchronizeProjectToServer = 100071;
inline constexpr int kCmdDeleteProjectDataFromServer = 100072;
inline constexpr int kCmdSubmitPhotoSceneForProcessing = 100140;
inline constexpr int kCmdAddPhotosToCapture = 100153;
inline constexpr int kCmdRemovePhotoFromScene = 100154;
inline constexpr int kCmdRequestMesh = 100156;
inline constexpr int kCmdGenerateMesh = 100157;
inline constexpr int kCmdShareByMail = 100161;

// Display and layout commands.
inline constexpr int kCmdPointCloud = 100023;
inline constexpr int kCmdUserGeometry = 100024;
inline constexpr int kCmdCameras = 100025;
inline constexpr int kCmdSplats = 100026;
inline constexpr int kCmdGrid = 100027;
inline constexpr int kCmdProjectInformation = 100028;
inline constexpr int kCmdDimensions = 100029;
inline constexpr int kCmdImages = 100030;
inline constexpr int kCmdGuidingLines = 100031;
inline constexpr int kCmdLabels = 100032;
inline constexpr int kCmdSinglePane = 100036;
inline constexpr int kCmdSplitOnTwoVertically = 100037;
inline constexpr int kCmdSplitOnTwoHorizontally = 100038;
inline constexpr int kCmdSplitOnFourPanes = 100039;
inline constexpr int kCmdToggleFullScreen = 100109;
inline constexpr int kCmdHideThumbnails = 100110;
inline constexpr int kCmdDisplayAllSourcePhotos = 100135;
inline constexpr int kCmdStitchedSourcePhotos = 100136;
inline constexpr int kCmdUnstitchedSourcePhotos = 100137;
inline constexpr int kCmdPhotosOfSelectedPoint = 100138;
inline constexpr int kCmdDisplayAnimationPath = 100162;
inline constexpr int kCmdRepaintMenuBar = 100167;

// Navigation commands.
inline constexpr int kCmdNextPhoto = 100040;
inline constexpr int kCmdPreviousPhoto = 100041;
inline constexpr int kCmdJumpForward = 100042;
inline constexpr int kCmdJumpBackward = 100043;
inline constexpr int kCmdPhotoLock = 100091;
inline constexpr int kCmdLockToNearestCamera = 100093;
inline constexpr int kCmdFitToView = 100094;
inline constexpr int kCmdBirdsEyeView = 100095;
inline constexpr int kCmdLeavePhotoView = 100096;
inline constexpr int kCmdFitCurrentView = 100097;
inline constexpr int kCmdLookAtSelected = 100098;
inline constexpr int kCmdFrameSelection = 100099;
inline constexpr int kCmdFrameAll = 100100;
inline constexpr int kCmdLookAtSelectedFace = 100101;
inline constexpr int kCmdPan = 100102;
inline constexpr int kCmdOrbit = 100103;
inline constexpr int kCmdZoom = 100104;
inline constexpr int kCmdDolly = 100105;
inline constexpr int kCmdRoll = 100106;
inline constexpr int kCmdResetViewRotation = 100133;
inline constexpr int kCmdExitNavigationTool = 100158;

// Tool, selection and measuring commands.
inline constexpr int kCmdPolylineConstraint = 100021; // parameter: the constraint entry, 0 to 9
inline constexpr int kCmdPolylineAutoMatch = 100022;
inline constexpr int kCmdSelectDistanceMeasure = 100033;
inline constexpr int kCmdCreateDistanceMeasure = 100034;
inline constexpr int kCmdSelectionTool = 100079;
inline constexpr int kCmdCreateReferencePoint = 100129;
inline constexpr int kCmdCreateLine = 100130;
inline constexpr int kCmdCreateReferenceLine = 100131;
inline constexpr int kCmdValidate = 100142;
inline constexpr int kCmdExitTool = 100145;
inline constexpr int kCmdReset = 100146;
inline constexpr int kCmdSetDistanceValue = 100147;
inline constexpr int kCmdRectangularSelection = 100149;
inline constexpr int kCmdLassoSelection = 100150;
inline constexpr int kCmdSelectionFilter = 8000064; // parameter: the filter entry
inline constexpr int kCmdCreationTool = 8000065;    // parameter: a creation tool code below
inline constexpr int kCmdCalibrationTool = 8000069; // parameter: a calibration tool code below

// Editing commands.
inline constexpr int kCmdRetriangulateSelectedPoints = 100018;
inline constexpr int kCmdDeleteCurrentPointMatch = 100019;
inline constexpr int kCmdRename = 100020;
inline constexpr int kCmdUndo = 100073;
inline constexpr int kCmdRedo = 100074;
inline constexpr int kCmdDelete = 100075;
inline constexpr int kCmdDuplicateSelection = 100076;
inline constexpr int kCmdToggleSelectionShown = 100077;
inline constexpr int kCmdShowOnlySelection = 100078;
inline constexpr int kCmdSelectAllOfMode = 100088;
inline constexpr int kCmdClearSelectionOfMode = 100089;
inline constexpr int kCmdAddCameraDevice = 100118;
inline constexpr int kCmdAddDistanceConstraint = 100119;
inline constexpr int kCmdOpenCameraConstraint = 100120;
inline constexpr int kCmdAddSurveyPoint = 100121;
inline constexpr int kCmdAddPlanarConstraintX = 100122;
inline constexpr int kCmdAddPlanarConstraintY = 100123;
inline constexpr int kCmdAddPlanarConstraintZ = 100124;
inline constexpr int kCmdTogglePointStatus = 100125;
inline constexpr int kCmdToggleShotsEnabled = 100128;

// Photo and stitch commands.
inline constexpr int kCmdManuallyStitchPhoto = 100139;
inline constexpr int kCmdUnstitchPhoto = 100151; // parameter: a shot id, or -1 for the strip's photos
inline constexpr int kCmdUnstitchSelectedCameras = 100152;
inline constexpr int kCmdSelectAndLockPhoto = 100155;

// Animation and video commands.
inline constexpr int kCmdExportVideo = 100159;
inline constexpr int kCmdExportVideoToYouTube = 100160;
inline constexpr int kCmdCreateNewKeyframe = 100163;
inline constexpr int kCmdUpdateSelectedKeyframe = 100164;
inline constexpr int kCmdDeleteSelectedKeyframe = 100165;
inline constexpr int kCmdDeleteAllKeyframes = 100166;

// Bookmark and selection-set commands (parameter: the slot).
inline constexpr int kCmdBookmark1 = 8000074;
inline constexpr int kCmdBookmark2 = 8000075;
inline constexpr int kCmdBookmark3 = 8000076;
inline constexpr int kCmdBookmark4 = 8000077;

// Help and preferences commands.
inline constexpr int kCmdPreferences = 100090;
inline constexpr int kCmdOpenUpdatePage = 100111;
inline constexpr int kCmdStartPage = 100112;
inline constexpr int kCmdTutorials = 100113;
inline constexpr int kCmdOnlineContents = 100114;
inline constexpr int kCmdProductCenter = 100115;
inline constexpr int kCmdAbout = 100117;

// Answered but running nothing, named after the rule that enables them.
inline constexpr int kCmdReservedCalibrating = 100017; // while calibrating
inline constexpr int kCmdReservedSelection1 = 100081;  // as Delete
inline constexpr int kCmdReservedSelection2 = 100082;
inline constexpr int kCmdReservedAlways1 = 100092;
inline constexpr int kCmdReservedAlways2 = 100126;
inline constexpr int kCmdReservedAlways3 = 100127;
inline constexpr int kCmdReservedAlways4 = 100143;
inline constexpr int kCmdReservedAlways5 = 100144;
inline constexpr int kCmdReservedHelp = 100116;
inline constexpr int kCmdReservedStitch1 = 100132; // in manual-stitch mode
inline constexpr int kCmdReservedStitch2 = 100134;
inline constexpr int kCmdReservedStitch3 = 100141;
// The selected meshes' material test enables these; until it is built they stay disabled.
inline constexpr int kCmdReservedMesh1 = 100080;
inline constexpr int kCmdReservedMesh2 = 100083;
inline constexpr int kCmdReservedMesh3 = 100084;
inline constexpr int kCmdReservedMesh4 = 100085;
inline constexpr int kCmdReservedMesh5 = 100086;
inline constexpr int kCmdReservedMesh6 = 100087;

// The block of the handler's own ids: the table names some of them, the others are disabled.
inline constexpr int kFirstHandlerCommand = 100001;
inline constexpr int kLastHandlerCommand = 100167;

// Creation tool codes, the parameters of kCmdCreationTool. The measuring codes are the commands of
// the same number; the modelling kernel reports kToolPassThrough as its current tool code while a
// tool passes the selection through.
inline constexpr int kToolDefineWorldCoordinateSystem = 100008;
inline constexpr int kToolDefineReferenceDistance = 100010;
inline constexpr int kToolSelectDistanceMeasure = kCmdSelectDistanceMeasure;
inline constexpr int kToolCreateDistanceMeasure = kCmdCreateDistanceMeasure;
inline constexpr int kToolSelection = 100044;
inline constexpr int kToolSelectionRefresh = 100045; // refreshes the tool widgets first
inline constexpr int kToolSelectionKeep1 = 100046;   // the selection tool unless passed through
inline constexpr int kToolSelectionKeep2 = 100047;
inline constexpr int kToolObjectSelection = 100048; // object selection mode first
inline constexpr int kToolSelectionKeep3 = 100049;
inline constexpr int kToolMarker = 100050;
inline constexpr int kToolCubicObjectPlacement = 100053;
inline constexpr int kToolCreateFace = 100054;
inline constexpr int kToolSplit = 100055;
inline constexpr int kToolPassThrough = 100058;

// Calibration tool codes, the parameters of kCmdCalibrationTool; no menu offers them, so they are
// named after what they need or start.
inline constexpr int kCalibToolFree = 100001; // needs nothing
inline constexpr int kCalibToolPointSelection = 100002;
inline constexpr int kCalibToolMarkers = 100003;
inline constexpr int kCalibToolMarkersOnShots = 100004;
inline constexpr int kCalibToolCornerMarkers = 100005;
inline constexpr int kCalibToolCornerMarkersOnShots = 100006;
inline constexpr int kCalibToolCalibrate = 100007;
inline constexpr int kCalibToolEdges1 = 100012; // calibration edges and a trihedron
inline constexpr int kCalibToolShots = 100013;
inline constexpr int kCalibToolTrihedron = 100014;
inline constexpr int kCalibToolEdges2 = 100015;
inline constexpr int kCalibToolEdges3 = 100016;

// Display options of the current view: scene-graph data ids, named after the display panel's
// check boxes and the display commands that flip them.
inline constexpr int kOptCameraImageOpacity = 15000586;
inline constexpr int kOptTransparency = 15000588;
inline constexpr int kOptShowMesh = 15000589;
inline constexpr int kOptTwoSidedSurfaces = 15000590;
inline constexpr int kOptFacesOverlay = 15000591;
inline constexpr int kOptSecondOverlay = 15000592;
inline constexpr int kOptLocators = 15000593;
inline constexpr int kOptUserGeometry = 15000594;
inline constexpr int kOptLabels = 15000595;
inline constexpr int kOptPointCloud = 15000596;
inline constexpr int kOptImages = 15000597;
inline constexpr int kOptCameras = 15000598;
inline constexpr int kOptGuidingLines = 15000599;
inline constexpr int kOptShadingMode = 15000600;
inline constexpr int kOptWireframeOnly = 15000601;
inline constexpr int kOptWireframeAndTexture = 15000602;
inline constexpr int kOptTextureOnly = 15000603;
inline constexpr int kOptShadingDisplayMode = 15000604;
inline constexpr int kOptSplats = 15000605;
inline constexpr int kOptGrid = 15000606;
inline constexpr int kOptDimensions = 15000607;
inline constexpr int kOptPickNearestOff = 15000620;
inline constexpr int kOptApplyToAllViews = 15000621;
inline constexpr int kOptMeshTransparency = 15000632;
inline constexpr int kOptAnimationPath = 15000633;
