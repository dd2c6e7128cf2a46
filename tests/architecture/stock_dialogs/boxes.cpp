// Ways a stock box can be made, each of which the stock-dialog check refuses.
void warn(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok, parent);
    auto* prompt = new QInputDialog(parent);
    QMessageBox::critical(parent, "Title", "Text");
    const QString name = QInputDialog::getText(parent, "Title", "Name:");
}
